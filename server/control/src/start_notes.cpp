// The Start command's lines about settings it cannot use as written.
#include "control/start_notes.h"

#include "platform/file_io.h"
#include "platform/ini_document.h"
#include "support/settings.h"

namespace lark::console {
namespace {

void AddStrayLines(const platform::IniFile& ini, std::string_view file, std::vector<std::string>& out) {
  // One note per stray line, with its number and its text as it stands.
  for (const auto& s : ini.StrayLines())
    out.push_back(std::string(file) + " line " + std::to_string(s.number) + " is not a setting and is passed over: " +
                  s.text);
}

}  // namespace

// The stray lines of both files come first. After them come the HTTPSERV.INI notes only: unknown
// keys, values that are not numbers, and Port out of range.
std::vector<std::string> SettingsNotes(const platform::IniFile& httpServ, const platform::IniFile& mime) {
  std::vector<std::string> out;
  AddStrayLines(httpServ, settings::kHttpServIni, out);
  AddStrayLines(mime, settings::kMimeIni, out);
  const std::string http = std::string(settings::kHttpServIni) + " line ";
  for (const auto& u : settings::UnknownKeys(httpServ, settings::kHttpServIni))
    out.push_back(http + std::to_string(u.number) + ": [" + u.section + "] " + u.key + "=" + u.value +
                  " is not a setting the server knows and is passed over.");
  for (const auto& n : settings::NumbersNotRead(httpServ, settings::kHttpServIni))
    out.push_back(http + std::to_string(n.line) + ": [" + n.key->section + "] " + n.key->key + "=" + n.found +
                  " is not a number: " + std::to_string(n.used) + " is used instead.");
  for (const auto& set : settings::KeysSet(httpServ, settings::kHttpServIni)) {
    // Of the keys set, only Port is range-checked.
    if (set.key != &settings::kPort) continue;
    // A Port that is not a number gives no value here, so it is reported only once, by the
    // numbers-not-read notes.
    const auto port = platform::ParseInt32(set.found);
    // The range is inclusive, so kPortMin and kPortMax themselves are accepted.
    if (port && (*port < settings::kPortMin || *port > settings::kPortMax))
      out.push_back(http + std::to_string(set.line) + ": [Network] Port=" + set.found + " is not a port from " +
                    std::to_string(settings::kPortMin) + " to " + std::to_string(settings::kPortMax) +
                    ": the server cannot listen on it.");
  }
  return out;
}

std::string DocumentFolderNote(std::string_view homeDir) {
  const auto stamp = platform::StampOf(std::string(homeDir));
  if (stamp && stamp->folder) return {};
  // No stamp means the path does not exist; a stamp that is not a folder is some other kind of
  // file.
  return "The document folder " + std::string(homeDir) + " ([Directories] HomeDir) " +
         (stamp ? "is not a folder." : "does not exist.");
}

}  // namespace lark::console
