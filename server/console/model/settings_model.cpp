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

// The range in the message comes from the same constants Validate checks.
std::string PortRefused() {
  return "Port must be a whole number from " + std::to_string(st::kPortMin) + " to " + std::to_string(st::kPortMax) +
         ".";
}

// A numeric edit with the value the server reads.
NumberField ServerNumber(const platform::IniFile& ini, const st::Key& key) {
  // touched starts false for a value just read.
  return NumberField{.value = st::ReadInt(ini, key), .min = key.dialogMin, .max = key.dialogMax, .touched = false};
}

// Erases the section and writes the entries anew; entries whose key is
// empty are left out.
bool RewriteSection(platform::IniDocument& doc, std::string_view section, const EntryList& list,
                    bool keyIsSecond) {
  // Erasing first means entries deleted in the dialog also leave the file.
  doc.EraseSection(section);
  for (const auto& e : list) {
    // The MIME list holds type first and extension second, while the file's key is the extension,
    // so keyIsSecond swaps them back.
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
  // If reading the current directory fails, ec_ is set and the destructor restores nothing; a
  // failing restore is ignored.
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

// Appends "/" unless the text is empty or already ends in "/" or "\"; "www" becomes "www/".
std::string WithFolderSeparator(std::string_view folder) {
  std::string s(folder);
  if (!s.empty() && s.back() != '/' && s.back() != '\\') s += '/';
  return s;
}

SettingsModel::SettingsModel(platform::IniFile& httpServ, platform::IniFile& mime)
    : httpServ_(httpServ), mime_(mime) {
  Load();
}

void SettingsModel::Load() {
  const platform::IniFile& ini = httpServ_;
  address = st::ReadText(ini, st::kAddress);
  // The port is kept as text so that what is typed can be refused by Validate instead of being
  // lost.
  port = std::to_string(st::ReadInt(ini, st::kPort));
  maxSockets = ServerNumber(ini, st::kMaxSockets);
  backlog = ServerNumber(ini, st::kBacklog);
  busyDelay = ServerNumber(ini, st::kBusyDelay);
  ignoreClose = st::ReadFlag(ini, st::kIgnoreClose);

  homeDir = st::ReadText(ini, st::kHomeDir);
  tempDir = st::ReadText(ini, st::kTempDir);
  mapsDir = st::ReadText(ini, st::kMapsDir);
  logsDir = st::ReadLogsDir(ini);
  useDefaultDoc = st::ReadFlag(ini, st::kUseDefaultDoc);
  defaultDoc = st::ReadText(ini, st::kDefaultDoc);

  doAccess = st::ReadFlag(ini, st::kDoAccess);
  doReferer = st::ReadFlag(ini, st::kDoReferer);
  doBrowser = st::ReadFlag(ini, st::kDoBrowser);
  doScreen = st::ReadFlag(ini, st::kLocal);
  // shown_ records what each field showed at load; Save compares against it by index, so Written's
  // order must stay fixed.
  shown_ = Written();

  includes_.Clear();
  for (auto& [k, v] : ini.ReadSection(st::kIncludesSection)) includes_.Add(k, v);
  aliases_.Clear();
  for (auto& [k, v] : ini.ReadSection(st::kAliasesSection)) aliases_.Add(k, v);
  mimeTypes_.Clear();
  // Stored as type then extension, so the list sorts by MIME type; pairs equal without case are
  // dropped by Add.
  for (auto& [ext, type] : mime_.ReadSection(st::kMimeTypesSection)) mimeTypes_.Add(type, ext);
  EntryList types;
  // Only types whose mark begins with "1" are offered, sorted and without duplicates through the
  // EntryList.
  for (auto& [type, mark] : mime_.ReadSection(st::kDefaultTypesSection))
    if (!mark.empty() && mark.front() == '1') types.Add(type, {});
  defaultTypes.clear();
  for (const auto& e : types) defaultTypes.push_back(e.first);
}

std::vector<SettingsModel::KeyText> SettingsModel::Written() const {
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  // A port that ParseInt32 accepts is written as the parsed number; otherwise the typed text is
  // kept.
  const auto p = platform::ParseInt32(port);
  return {{&st::kAddress, address},
          {&st::kPort, p ? std::to_string(*p) : port},
          {&st::kMaxSockets, std::to_string(maxSockets.value)},
          {&st::kBacklog, std::to_string(backlog.value)},
          {&st::kBusyDelay, std::to_string(busyDelay.value)},
          {&st::kIgnoreClose, flag(ignoreClose)},
          {&st::kHomeDir, WithFolderSeparator(homeDir)},
          {&st::kTempDir, WithFolderSeparator(tempDir)},
          {&st::kMapsDir, WithFolderSeparator(mapsDir)},
          {&st::kLogsDir, WithFolderSeparator(logsDir)},
          {&st::kUseDefaultDoc, flag(useDefaultDoc)},
          {&st::kDefaultDoc, defaultDoc},
          {&st::kDoAccess, flag(doAccess)},
          {&st::kDoReferer, flag(doReferer)},
          {&st::kDoBrowser, flag(doBrowser)},
          {&st::kLocal, flag(doScreen)}};
}

std::string SettingsModel::Validate() const {
  auto p = platform::ParseInt32(port);
  // Text that does not parse fails just as an out-of-range number does.
  if (!p || *p < st::kPortMin || *p > st::kPortMax) return PortRefused();
  return {};
}

std::string SettingsModel::Save() {
  // Validation comes first, so a refused port changes neither the fields nor the files.
  if (std::string why = Validate(); !why.empty()) return why;
  // The folder fields are normalised in the model as well, so after saving they show what was
  // written.
  for (std::string* f : {&homeDir, &tempDir, &mapsDir, &logsDir}) *f = WithFolderSeparator(*f);
  const std::vector<KeyText> written = Written();

  const bool httpOk = httpServ_.Edit([&](platform::IniDocument& doc) {
    for (std::size_t i = 0; i < written.size(); ++i) {
      const KeyText& k = written[i];
      // A key the file lacks stays out of it while its field shows what
      // the server uses without it.
      if (!doc.Get(k.key->section, k.key->key) && i < shown_.size() && shown_[i].text == k.text) continue;
      if (!doc.Set(k.key->section, k.key->key, k.text)) return false;
    }
    return RewriteSection(doc, st::kIncludesSection, includes_, false) &&
           RewriteSection(doc, st::kAliasesSection, aliases_, false);
  });
  // HTTPSERV.INI is saved before the MIME file, so a failing MIME save leaves the first file
  // already changed.
  if (!httpOk) return "The settings could not be saved: " + httpServ_.LastError();
  const bool mimeOk = mime_.Edit([&](platform::IniDocument& doc) {
    return RewriteSection(doc, st::kMimeTypesSection, mimeTypes_, true);
  });
  if (!mimeOk) return "The MIME types could not be saved: " + mime_.LastError();
  return {};
}

// MimeTypes and any other value reach the return after the switch.
const EntryList& SettingsModel::Entries(List list) const {
  switch (list) {
    case List::Includes: return includes_;
    case List::Aliases: return aliases_;
    case List::MimeTypes: break;
  }
  return mimeTypes_;
}

EntryList& SettingsModel::MutableEntries(List list) {
  // Reuses Entries' switch; the lists are non-const members of this object, so the list handed
  // back may be changed.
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
      // Extensions keep the case they are typed in, and the MIME type field offers the default
      // types.
      s.upperCaseFirst = false;
      s.choices = defaultTypes;
      break;
  }
  return s;
}

void SettingsModel::Store(List list, const PairEditorResult& r) {
  // The editor's first field is the extension and its second the type; the MIME list stores them
  // the other way round.
  if (list == List::MimeTypes)
    mimeTypes_.Add(r.second, r.first);
  else
    MutableEntries(list).Add(r.first, r.second);
}

namespace {
bool Usable(const PairEditorSetup& setup, const PairEditorResult& r) {
  // An entry is kept only when OK closed the editor, both fields are filled and the first passes
  // the key check.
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
  // The editor always shows the extension first, whatever the list's order.
  setup.first = list == List::MimeTypes ? e.second : e.first;
  setup.second = list == List::MimeTypes ? e.first : e.second;
  const PairEditorResult r = editor.Run(setup);
  if (!Usable(setup, r)) return;
  // The old entry is removed before the new one is added, so a changed entry sorts into its new
  // place.
  entries.Remove(index);
  Store(list, r);
}

std::string SettingsModel::DeletePrompt(List list, std::size_t index) const {
  const EntryList& entries = Entries(list);
  if (index >= entries.size()) return {};
  // A MIME entry is named by its extension, which the list holds second.
  if (list == List::MimeTypes) return "Delete Mime Type for extension " + entries[index].second + "?";
  return "Delete " + entries[index].first + "?";
}

void SettingsModel::DeleteEntry(List list, std::size_t index, MessageBoxes& boxes) {
  // An index out of range shows no question.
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
  // The guard lives until the chooser has returned, so any directory change the chooser makes is
  // undone.
  CurrentDirGuard keep;
  if (auto chosen = chooser.ChooseFolder(text)) text = *chosen;
}

void SettingsModel::BrowseDefaultDoc(FileChooser& chooser) {
  CurrentDirGuard keep;
  // The file chooser starts in the home folder, and the chosen path is stored as the chooser gives
  // it.
  if (auto chosen = chooser.ChooseFile(homeDir)) defaultDoc = *chosen;
}

}  // namespace lark::console
