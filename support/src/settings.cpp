// Typed reads and writes of catalogued settings.
#include "support/settings.h"

#include <cassert>

#include "platform/ini_document.h"
#include "support/text.h"

namespace lark::settings {
namespace {

// Order matters: KeysSet takes the first match, and kHomeDir comes before kSecurityHomeDir, which
// shares its section and key, so a HomeDir line is always reported as kHomeDir. Every entry names
// HTTPSERV.INI, so for MIME.INI the lookups below find nothing.
constexpr const Key* kAll[] = {
    &kAddress, &kPort, &kMaxSockets, &kBacklog, &kBusyDelay, &kIgnoreClose, &kDBInit, &kResetCount,
    &kHomeDir, &kTempDir, &kMapsDir, &kLogsDir, &kUseDefaultDoc, &kDefaultDoc, &kDataDir,
    &kSecurityHomeDir, &kDoAccess, &kDoReferer, &kDoBrowser, &kDoCombined, &kLocal, &kHeaders,
    &kStartServer, &kSplashScreen, &kTab, &kWindowX, &kWindowY, &kWindowWidth, &kWindowHeight,
    &kWindowState, &kKzConfig, &kKzDrives, &kAllowUploads, &kDefaultUploadDir, &kUploadLimit,
    &kCacheMaxRows,
};

// A serverDefault that ParseInt32 refuses counts as 0, and a flag is on when its default parses
// non-zero, so "1" gives true.
int32_t DefaultInt(const Key& key) {
  auto v = platform::ParseInt32(key.serverDefault);
  return v ? *v : 0;
}

}  // namespace

std::span<const Key* const> Catalogue() { return kAll; }

std::string ReadText(const platform::IniFile& ini, const Key& key) {
  return ini.ReadString(key.section, key.key, key.serverDefault);
}

int32_t ReadInt(const platform::IniFile& ini, const Key& key) {
  // The kind check stops only debug builds.
  assert(key.kind == Kind::Integer);
  return ini.ReadInteger(key.section, key.key, DefaultInt(key));
}

bool ReadFlag(const platform::IniFile& ini, const Key& key) {
  assert(key.kind == Kind::Flag);
  return ini.ReadBool(key.section, key.key, DefaultInt(key) != 0);
}

std::vector<KeySet> KeysSet(const platform::IniFile& ini, std::string_view file) {
  std::vector<KeySet> out;
  for (const auto& line : ini.SettingLines()) {
    // Only lines marked read are reported. The file name must match exactly, case included, while
    // section and key ignore ASCII case.
    if (!line.read) continue;
    for (const Key* key : kAll)
      if (file == key->file && EqualNoCase(line.section, key->section) && EqualNoCase(line.key, key->key)) {
        out.push_back({key, line.number, line.value});
        break;
      }
  }
  return out;
}

std::vector<NumberNotRead> NumbersNotRead(const platform::IniFile& ini, std::string_view file) {
  std::vector<NumberNotRead> out;
  // Text keys are skipped. A number or flag key whose found text ParseInt32 refuses is listed with
  // the value DefaultInt gives for it.
  for (const KeySet& set : KeysSet(ini, file))
    if (set.key->kind != Kind::Text && !platform::ParseInt32(set.found))
      out.push_back({set.key, set.line, set.found, DefaultInt(*set.key)});
  return out;
}

std::vector<platform::IniDocument::SettingLine> UnknownKeys(const platform::IniFile& ini, std::string_view file) {
  std::vector<platform::IniDocument::SettingLine> out;
  for (auto& line : ini.SettingLines()) {
    bool ownSection = false, known = false;
    for (const Key* key : kAll) {
      // A line counts only when its section holds at least one catalogued key of file: [Network]
      // Prot=80 is listed, while any line under [Aliases] is not.
      if (file != key->file || !EqualNoCase(line.section, key->section)) continue;
      ownSection = true;
      known = known || EqualNoCase(line.key, key->key);
    }
    if (ownSection && !known) out.push_back(std::move(line));
  }
  return out;
}

std::string ReadLogsDir(const platform::IniFile& ini) {
  // A LogsDir key that is present wins even when empty; only when it is absent does the HomeDir
  // reading with its default take over.
  if (auto v = ini.Get(kLogsDir.section, kLogsDir.key)) return v->substr(0, 255);
  return ReadText(ini, kHomeDir);
}

bool WriteText(platform::IniFile& ini, const Key& key, std::string_view value) {
  return ini.WriteString(key.section, key.key, value);
}

bool WriteInt(platform::IniFile& ini, const Key& key, int32_t value) {
  return ini.WriteInteger(key.section, key.key, value);
}

bool WriteFlag(platform::IniFile& ini, const Key& key, bool value) {
  return ini.WriteBool(key.section, key.key, value);
}

}  // namespace lark::settings
