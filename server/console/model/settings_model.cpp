// The settings dialog's loading, list commands and saving.
#include "console/model/settings_model.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/ini_document.h"
#include "support/settings.h"
#include "support/text.h"

namespace lark::console {
namespace {

namespace st = lark::settings;

constexpr std::string_view kPortRefused = "Port must be a whole number from 1 to 65535.";

int32_t DialogInt(const st::Key& key) {
  auto v = platform::ParseInt32(key.dialogDefault ? key.dialogDefault : "");
  return v.value_or(0);
}

NumberField ReadNumber(const platform::IniFile& ini, const st::Key& key) {
  return NumberField{.value = ini.ReadInteger(key.section, key.key, DialogInt(key)),
                     .min = key.dialogMin,
                     .max = key.dialogMax,
                     .touched = false};
}

bool ReadDialogFlag(const platform::IniFile& ini, const st::Key& key) {
  return ini.ReadBool(key.section, key.key, DialogInt(key) != 0);
}

bool SetText(platform::IniDocument& doc, const st::Key& key, std::string_view value) {
  return doc.Set(key.section, key.key, value);
}
bool SetInt(platform::IniDocument& doc, const st::Key& key, int32_t value) {
  return doc.Set(key.section, key.key, std::to_string(value));
}
bool SetFlag(platform::IniDocument& doc, const st::Key& key, bool value) {
  return doc.Set(key.section, key.key, value ? "1" : "0");
}

// Erases the section and writes the entries anew; entries whose key is
// empty are left out.
bool RewriteSection(platform::IniDocument& doc, std::string_view section, const EntryList& list,
                    bool keyIsSecond) {
  doc.EraseSection(section);
  for (const auto& e : list) {
    const std::string& key = keyIsSecond ? e.second : e.first;
    const std::string& value = keyIsSecond ? e.first : e.second;
    if (key.empty()) continue;
    if (!doc.Set(section, key, value)) return false;
  }
  return true;
}

// Keeps the process's current directory across a folder chooser, which
// must never move it (plug-ins and STATS.DAT are found there).
class CurrentDirGuard {
 public:
  CurrentDirGuard() { saved_ = std::filesystem::current_path(ec_); }
  ~CurrentDirGuard() {
    if (ec_) return;
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

 private:
  std::error_code ec_;
  std::filesystem::path saved_;
};

}  // namespace

std::string WithFolderSeparator(std::string_view folder) {
  std::string s(folder);
  if (!s.empty() && s.back() != '/' && s.back() != '\\') s += '/';
  return s;
}

SettingsModel::SettingsModel(platform::IniFile& httpServ, platform::IniFile& mime, std::string programDir)
    : httpServ_(httpServ), mime_(mime), programDir_(std::move(programDir)) {
  maxSockets = NumberField{DialogInt(st::kMaxSockets), st::kMaxSockets.dialogMin, st::kMaxSockets.dialogMax};
  backlog = NumberField{DialogInt(st::kBacklog), st::kBacklog.dialogMin, st::kBacklog.dialogMax};
  busyDelay = NumberField{DialogInt(st::kBusyDelay), st::kBusyDelay.dialogMin, st::kBusyDelay.dialogMax};
}

void SettingsModel::Load() {
  const platform::IniFile& ini = httpServ_;
  address = st::DialogText(ini, st::kAddress, programDir_);
  port = std::to_string(ini.ReadInteger(st::kPort.section, st::kPort.key, DialogInt(st::kPort)));
  maxSockets = ReadNumber(ini, st::kMaxSockets);
  backlog = ReadNumber(ini, st::kBacklog);
  busyDelay = ReadNumber(ini, st::kBusyDelay);
  ignoreClose = ReadDialogFlag(ini, st::kIgnoreClose);

  homeDir = st::DialogText(ini, st::kHomeDir, programDir_);
  tempDir = st::DialogText(ini, st::kTempDir, programDir_);
  mapsDir = st::DialogText(ini, st::kMapsDir, programDir_);
  logsDir = st::DialogText(ini, st::kLogsDir, programDir_);
  useDefaultDoc = ReadDialogFlag(ini, st::kUseDefaultDoc);
  defaultDoc = st::DialogText(ini, st::kDefaultDoc, programDir_);

  doAccess = ReadDialogFlag(ini, st::kDoAccess);
  doReferer = ReadDialogFlag(ini, st::kDoReferer);
  doBrowser = ReadDialogFlag(ini, st::kDoBrowser);
  doScreen = ReadDialogFlag(ini, st::kLocal);

  includes_.Clear();
  for (auto& [k, v] : ini.ReadSection(st::kIncludesSection)) includes_.Add(k, v);
  aliases_.Clear();
  for (auto& [k, v] : ini.ReadSection(st::kAliasesSection)) aliases_.Add(k, v);
  mimeTypes_.Clear();
  for (auto& [ext, type] : mime_.ReadSection(st::kMimeTypesSection)) mimeTypes_.Add(type, ext);
  EntryList types;
  for (auto& [type, mark] : mime_.ReadSection(st::kDefaultTypesSection))
    if (!mark.empty() && mark.front() == '1') types.Add(type, {});
  defaultTypes.clear();
  for (const auto& e : types) defaultTypes.push_back(e.first);
}

std::string SettingsModel::Validate() const {
  auto p = platform::ParseInt32(port);
  if (!p || *p < 1 || *p > 65535) return std::string(kPortRefused);
  return {};
}

std::string SettingsModel::Save() {
  if (std::string why = Validate(); !why.empty()) return why;
  for (std::string* f : {&homeDir, &tempDir, &mapsDir, &logsDir}) *f = WithFolderSeparator(*f);
  const int32_t portValue = *platform::ParseInt32(port);

  const bool httpOk = httpServ_.Edit([&](platform::IniDocument& doc) {
    return SetText(doc, st::kAddress, address) && SetInt(doc, st::kPort, portValue) &&
           SetInt(doc, st::kMaxSockets, maxSockets.value) && SetInt(doc, st::kBacklog, backlog.value) &&
           SetInt(doc, st::kBusyDelay, busyDelay.value) && SetFlag(doc, st::kIgnoreClose, ignoreClose) &&
           SetText(doc, st::kHomeDir, homeDir) && SetText(doc, st::kTempDir, tempDir) &&
           SetText(doc, st::kMapsDir, mapsDir) && SetText(doc, st::kLogsDir, logsDir) &&
           SetFlag(doc, st::kUseDefaultDoc, useDefaultDoc) && SetText(doc, st::kDefaultDoc, defaultDoc) &&
           SetFlag(doc, st::kDoAccess, doAccess) && SetFlag(doc, st::kDoReferer, doReferer) &&
           SetFlag(doc, st::kDoBrowser, doBrowser) && SetFlag(doc, st::kLocal, doScreen) &&
           RewriteSection(doc, st::kIncludesSection, includes_, false) &&
           RewriteSection(doc, st::kAliasesSection, aliases_, false);
  });
  if (!httpOk) return "The settings could not be saved: " + httpServ_.LastError();
  const bool mimeOk = mime_.Edit([&](platform::IniDocument& doc) {
    return RewriteSection(doc, st::kMimeTypesSection, mimeTypes_, true);
  });
  if (!mimeOk) return "The MIME types could not be saved: " + mime_.LastError();
  return {};
}

const EntryList& SettingsModel::Entries(List list) const {
  switch (list) {
    case List::Includes: return includes_;
    case List::Aliases: return aliases_;
    case List::MimeTypes: break;
  }
  return mimeTypes_;
}

EntryList& SettingsModel::MutableEntries(List list) {
  return const_cast<EntryList&>(static_cast<const SettingsModel*>(this)->Entries(list));
}

PairEditorSetup SettingsModel::Setup(List list, bool add) const {
  PairEditorSetup s;
  switch (list) {
    case List::Includes:
      s.caption = add ? "Add Include" : "Edit Include";
      s.firstLabel = "Token";
      s.secondLabel = "Include File";
      break;
    case List::Aliases:
      s.caption = add ? "Add Alias" : "Edit Alias";
      s.firstLabel = "Alias";
      s.secondLabel = "Directory";
      break;
    case List::MimeTypes:
      s.caption = add ? "Add Mime Type" : "Edit Mime Type";
      s.firstLabel = "File Extension";
      s.secondLabel = "MIME Type";
      s.upperCaseFirst = false;
      s.choices = defaultTypes;
      break;
  }
  return s;
}

void SettingsModel::Store(List list, const PairEditorResult& r) {
  if (list == List::MimeTypes)
    mimeTypes_.Add(r.second, r.first);
  else
    MutableEntries(list).Add(r.first, r.second);
}

namespace {
bool Usable(const PairEditorSetup& setup, const PairEditorResult& r) {
  return r.code == kEditorOk && !r.first.empty() && !r.second.empty() &&
         CheckEditorOk(setup, r.first).empty();
}
}  // namespace

void SettingsModel::AddEntry(List list, PairEditor& editor) {
  const PairEditorSetup setup = Setup(list, true);
  const PairEditorResult r = editor.Run(setup);
  if (Usable(setup, r)) Store(list, r);
}

void SettingsModel::EditEntry(List list, std::size_t index, PairEditor& editor) {
  EntryList& entries = MutableEntries(list);
  if (index >= entries.size()) return;
  PairEditorSetup setup = Setup(list, false);
  const EntryList::Entry& e = entries[index];
  setup.first = list == List::MimeTypes ? e.second : e.first;
  setup.second = list == List::MimeTypes ? e.first : e.second;
  const PairEditorResult r = editor.Run(setup);
  if (!Usable(setup, r)) return;
  entries.Remove(index);
  Store(list, r);
}

std::string SettingsModel::DeletePrompt(List list, std::size_t index) const {
  const EntryList& entries = Entries(list);
  if (index >= entries.size()) return {};
  if (list == List::MimeTypes) return "Delete Mime Type for extension " + entries[index].second + "?";
  return "Delete " + entries[index].first + "?";
}

void SettingsModel::DeleteEntry(List list, std::size_t index, MessageBoxes& boxes) {
  if (index >= Entries(list).size()) return;
  if (boxes.Confirm(DeletePrompt(list, index))) MutableEntries(list).Remove(index);
}

std::string& SettingsModel::FolderText(Folder folder) {
  switch (folder) {
    case Folder::Home: return homeDir;
    case Folder::Temp: return tempDir;
    case Folder::Maps: return mapsDir;
    case Folder::Logs: break;
  }
  return logsDir;
}

void SettingsModel::BrowseFolder(Folder folder, FolderChooser& chooser) {
  std::string& text = FolderText(folder);
  CurrentDirGuard keep;
  if (auto chosen = chooser.ChooseFolder(text)) text = *chosen;
}

void SettingsModel::BrowseDefaultDoc(FileChooser& chooser) {
  CurrentDirGuard keep;
  if (auto chosen = chooser.ChooseFile(homeDir)) defaultDoc = *chosen;
}

}  // namespace lark::console
