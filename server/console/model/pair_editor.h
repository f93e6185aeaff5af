// The two-field editor the settings dialog uses for includes, aliases and
// MIME types: what the caller sets before showing it, what it gives back,
// and the rules its fields keep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lark::console {

// Closing results: "OK" and "Cancel" (the close box counts as Cancel).
inline constexpr int kEditorOk = 1;
inline constexpr int kEditorCancel = 2;

struct PairEditorSetup {
  std::string caption;       // "Add Include", "Edit Mime Type", ...
  std::string firstLabel;    // "Token", "Alias", "File Extension"
  std::string secondLabel;   // "Include File", "Directory", "MIME Type"
  std::string first;
  std::string second;
  bool upperCaseFirst = true;  // the first field upper-cases what is typed
  // The first field becomes a key in a settings file: see KeyRefusal.
  bool firstIsKey = true;
  // The hidden choice list of MIME types ([DefaultTypes] marked "1").
  std::vector<std::string> choices;
};

struct PairEditorResult {
  int code = kEditorCancel;
  std::string first;
  std::string second;
};

class PairEditor {
 public:
  virtual ~PairEditor() = default;
  // Shows the editor modally with `setup` and answers how it was closed.
  virtual PairEditorResult Run(const PairEditorSetup& setup) = 0;
};

// Why `key` cannot be a key of a settings file ("=", "[", ";", CR, LF or
// NUL in it), as a message naming the field; empty when it can. An empty
// key is not refused here: the list commands ignore empty fields.
std::string KeyRefusal(std::string_view key, std::string_view fieldLabel);

// What the editor checks when "OK" is pressed: the message to show, or
// empty to close.
std::string CheckEditorOk(const PairEditorSetup& setup, std::string_view first);

// Text typed into an upper-casing field: ASCII letters upper-cased,
// everything else as typed.
std::string UpperTyped(std::string_view text);

}  // namespace lark::console
