// Reading and storing the console window's placement.
#include "console/model/placement.h"

#include <string>

#include "platform/ini_document.h"
#include "support/settings.h"

namespace lark::console {

namespace st = lark::settings;

Placement ReadPlacement(const platform::IniFile& ini) {
  // sizeStored needs both WindowWidth and WindowHeight present in the file, whatever their values;
  // the size fields themselves come from ReadInt either way.
  return Placement{.x = st::ReadInt(ini, st::kWindowX),
                   .y = st::ReadInt(ini, st::kWindowY),
                   .width = st::ReadInt(ini, st::kWindowWidth),
                   .height = st::ReadInt(ini, st::kWindowHeight),
                   .state = st::ReadInt(ini, st::kWindowState),
                   .sizeStored = ini.Get(st::kWindowWidth.section, st::kWindowWidth.key).has_value() &&
                                 ini.Get(st::kWindowHeight.section, st::kWindowHeight.key).has_value()};
}

bool StoreAtExit(platform::IniFile& ini, ShowState state, const Placement& rect, bool withPosition,
                 int32_t tab) {
  // Each Set is checked, and the first failure answers false, so the keys after it are not set.
  return ini.Edit([&](platform::IniDocument& doc) {
    auto set = [&doc](const st::Key& key, int32_t v) { return doc.Set(key.section, key.key, std::to_string(v)); };
    // Maximized or minimized, no rectangle is written and only Tab changes; the position is
    // written only with withPosition.
    if (state == ShowState::Normal) {
      if (withPosition && !(set(st::kWindowX, rect.x) && set(st::kWindowY, rect.y))) return false;
      if (!(set(st::kWindowWidth, rect.width) && set(st::kWindowHeight, rect.height))) return false;
    }
    return set(st::kTab, tab);
  });
}

}  // namespace lark::console
