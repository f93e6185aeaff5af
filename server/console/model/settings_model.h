// The settings dialog without its widgets: what it shows of HTTPSERV.INI
// and MIME.INI, the commands of its list pages and folder buttons, and the
// checks and writes made when it closes. The dialog is a view over this.
//
// Load() reads both files at each showing (the lists are emptied first, so
// an entry removed from a file by hand stays removed); a key that a file
// lacks shows the value the server uses without it. Save() checks every
// field first and writes nothing when one is refused; otherwise, in one
// locked rewrite per file, it writes every key the dialog shows that the
// file holds or whose field the operator changed, and leaves every other
// key and section as it was: OK on an unchanged dialog adds no key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/entry_list.h"
#include "console/model/pair_editor.h"
#include "console/model/message_boxes.h"
#include "platform/ini_file.h"

namespace lark::settings {
struct Key;
}

namespace lark::console {

// A numeric up-down field. The value from the file is kept as it is, even
// outside the range, until the operator changes the field; a change is
// kept within the range.
struct NumberField {
  int32_t value = 0;
  int32_t min = 0;
  int32_t max = 0;
  bool touched = false;

  void Set(int32_t v) {
    value = v < min ? min : v > max ? max : v;
    touched = true;
  }
  // What the up-down edit can show.
  int32_t Shown() const { return value < min ? min : value > max ? max : value; }
};

class SettingsModel {
 public:
  enum class List { Includes, Aliases, MimeTypes };
  enum class Folder { Home, Temp, Maps, Logs };

  // Loads both files.
  SettingsModel(platform::IniFile& httpServ, platform::IniFile& mime);

  // Reads both files into the fields and lists (each showing).
  void Load();
  // The message to show when a field cannot be saved, or empty.
  std::string Validate() const;
  // Validate(), then the writes. Answers the message to show (nothing was
  // written when it is a refusal), or empty when both files were written.
  std::string Save();

  // --- list pages ---
  const EntryList& Entries(List list) const;
  // "&Add ...": the editor starts empty; the entry is added when it closes
  // with "OK" and both fields filled.
  void AddEntry(List list, PairEditor& editor);
  // "&Edit ..." and double-click: the editor starts with the entry at
  // `index`; it is replaced when the editor closes with "OK" and both
  // fields filled. An index past the list does nothing.
  void EditEntry(List list, std::size_t index, PairEditor& editor);
  // "&Delete": asks, and removes the entry on Yes.
  void DeleteEntry(List list, std::size_t index, MessageBoxes& boxes);
  // The question "&Delete" asks.
  std::string DeletePrompt(List list, std::size_t index) const;

  // --- folder buttons ---
  std::string& FolderText(Folder folder);
  // The "..." button: the chooser starts at the edit's text; a chosen
  // folder replaces it. The current directory is the same afterwards.
  void BrowseFolder(Folder folder, FolderChooser& chooser);
  // "Browse...": the file chooser starts in the Home folder; a chosen file
  // becomes DefaultDoc, a cancel changes nothing.
  void BrowseDefaultDoc(FileChooser& chooser);

  // --- fields, as the widgets show them ---
  // Network
  std::string address;
  std::string port;
  NumberField maxSockets;
  NumberField backlog;
  NumberField busyDelay;
  bool ignoreClose = false;
  // Directories
  std::string homeDir;
  std::string tempDir;
  std::string mapsDir;
  std::string logsDir;
  bool useDefaultDoc = false;
  std::string defaultDoc;
  // Log
  bool doAccess = false;
  bool doReferer = false;
  bool doBrowser = false;
  bool doScreen = true;
  // The editor's hidden choice list: [DefaultTypes] keys marked "1".
  std::vector<std::string> defaultTypes;

 private:
  // A shown key and the text saving writes for it.
  struct KeyText {
    const settings::Key* key;
    std::string text;
  };
  // The shown keys in the order saving writes them, with the fields' texts.
  std::vector<KeyText> Written() const;
  EntryList& MutableEntries(List list);
  PairEditorSetup Setup(List list, bool add) const;
  // Stores an editor's fields as an entry of `list`.
  void Store(List list, const PairEditorResult& r);

  platform::IniFile& httpServ_;
  platform::IniFile& mime_;
  std::vector<KeyText> shown_;  // Written() as Load() left the fields
  EntryList includes_;
  EntryList aliases_;
  EntryList mimeTypes_;  // first: the MIME type, second: the extension
};

// The folder rule of saving: a folder text that does not end with a
// separator gets exactly one "/"; an empty text stays empty.
std::string WithFolderSeparator(std::string_view folder);

}  // namespace lark::console
