// The dialog "New Field" / "Edit Field" (TNewField) without its widgets:
// the field types and access letters with their numbers, what the dialog
// shows for each mode and type, and what "Ok" does.
//
// "Length" follows the type held here (never a widget's visibility): it is
// enabled and shown only for a String in New Field; another type sets it
// to 0, and a return to String shows 20 again, so no String is added with
// length 0. "Ok" does nothing while the name is empty; in New Field the
// name is upper-cased and must be an identifier, then AddUserField
// rebuilds USERS (the program is busy meanwhile); in Edit Field
// SetFieldAccess stores the letter. A refused rebuild keeps the dialog
// open: with USERS in use elsewhere (dbe's kTableInUse; a running server
// holds it) it says "You must first stop the server." as a warning with
// dbe's text beneath, any other error gives dbe's text.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "admin/common/model/busy_state.h"
#include "console/model/message_boxes.h"
#include "userdb/user_routines.h"

namespace lark::admin {

// "Field Type", in the list's order, with the engine's type numbers.
inline constexpr std::array<std::string_view, 5> kFieldTypeNames = {"String", "Number", "Boolean", "Date",
                                                                    "Time"};
inline constexpr std::array<int, 5> kFieldTypeNumbers = {1, 3, 5, 9, 10};
inline constexpr int kStringType = 0;
inline constexpr int kDefaultLength = 20;
inline constexpr int kMaxLength = 255;

// "Access": "User can initialize" (I), "User can update" (W), "User can't
// update" (X).
inline constexpr std::array<std::string_view, 3> kAccessCaptions = {"User can initialize", "User can update",
                                                                    "User can't update"};
char AccessLetter(int choice);
// The choice of a stored letter: "W" and "X" theirs, anything else "I".
int AccessChoice(char letter);

inline constexpr std::string_view kStopServerText = "You must first stop the server.";

// A failed rebuild of USERS as the operator sees it: "You must first stop
// the server." for USERS in use elsewhere; the folder and the error when
// USERS did not open again (the database is closed then); else the error.
void ShowRebuildError(console::MessageBoxes& boxes, const userdb::UserDb& db, const userdb::DbError& error);

class FieldForm {
 public:
  enum class Mode { NewField, EditField };

  FieldForm(userdb::UserDb& db, console::MessageBoxes& boxes, BusyState& busy)
      : db_(db), boxes_(boxes), busy_(busy) {}

  // New Field: the name empty, String, length 20, "User can initialize".
  void PrepareNew();
  // Edit Field: the name shown (disabled), type and length hidden, the
  // field's access letter chosen.
  void PrepareEdit(std::string name, char letter);

  Mode mode() const { return mode_; }
  std::string Caption() const { return mode_ == Mode::NewField ? "New Field" : "Edit Field"; }
  bool NameEnabled() const { return mode_ == Mode::NewField; }
  // "Field Type" with its label: enabled and shown in New Field.
  bool TypeShown() const { return mode_ == Mode::NewField; }
  // "Length" with its label: enabled and shown exactly for a String in New
  // Field.
  bool LengthShown() const { return mode_ == Mode::NewField && type_ == kStringType; }
  int LengthMin() const { return LengthShown() ? 1 : 0; }
  int LengthMax() const { return LengthShown() ? kMaxLength : 0; }

  const std::string& name() const { return name_; }
  int type() const { return type_; }
  int length() const { return length_; }
  int access() const { return access_; }

  void SetName(std::string_view text) { name_ = std::string(text); }
  // A type chosen from the list (an index of kFieldTypeNames).
  void SetType(int type);
  void SetLength(int length);
  void SetAccess(int choice) { access_ = choice; }

  // "Ok": true closes the dialog (the field added or its letter stored; or
  // the database closed by a failed reopen after the rebuild).
  bool Ok();
  // Whether the last Ok ran a rebuild, and whether it added the field.
  bool rebuilt() const { return rebuilt_; }
  bool added() const { return added_; }

 private:
  bool AddField();

  userdb::UserDb& db_;
  console::MessageBoxes& boxes_;
  BusyState& busy_;
  Mode mode_ = Mode::NewField;
  std::string name_;
  int type_ = kStringType;
  int length_ = kDefaultLength;
  int access_ = 0;
  bool rebuilt_ = false;
  bool added_ = false;
};

}  // namespace lark::admin
