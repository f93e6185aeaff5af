// The Start command's lines about settings it cannot use as written.
#include "control/start_notes.h"

#include "platform/file_io.h"
#include "support/settings.h"

namespace lark::console {
namespace {

void AddStrayLines(const platform::IniFile& ini, std::string_view file, std::vector<std::string>& out) {
  for (const auto& s : ini.StrayLines())
    out.push_back(std::string(file) + " line " + std::to_string(s.number) + " is not a setting and is passed over: " +
                  s.text);
}

}  // namespace

std::vector<std::string> SettingsNotes(const platform::IniFile& httpServ, const platform::IniFile& mime) {
  std::vector<std::string> out;
  AddStrayLines(httpServ, settings::kHttpServIni, out);
  AddStrayLines(mime, settings::kMimeIni, out);
  for (const auto& n : settings::NumbersNotRead(httpServ, settings::kHttpServIni))
    out.push_back(std::string(settings::kHttpServIni) + " [" + n.key->section + "] " + n.key->key + "=" + n.found +
                  " is not a number: " + std::to_string(n.used) + " is used instead.");
  return out;
}

std::string DocumentFolderNote(std::string_view homeDir) {
  const auto stamp = platform::StampOf(std::string(homeDir));
  if (stamp && stamp->folder) return {};
  return "The document folder " + std::string(homeDir) + " ([Directories] HomeDir) " +
         (stamp ? "is not a folder." : "does not exist.");
}

}  // namespace lark::console
