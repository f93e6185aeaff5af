// New Field and Edit Field.
#include "admin/useradmin/model/field_form.h"

#include <algorithm>

#include "admin/common/model/data_folder.h"

#include "support/text.h"
#include "userdb/names.h"

namespace lark::admin {

// Maps the access button index to its letter: 1 gives 'W', 2 gives 'X', and 0 or any other value
// gives 'I'. AccessChoice is the reverse, and any unknown letter gives choice 0.
char AccessLetter(int choice) { return choice == 1 ? 'W' : choice == 2 ? 'X' : 'I'; }

int AccessChoice(char letter) { return letter == 'W' ? 1 : letter == 'X' ? 2 : 0; }

// Picks the message for a failed rebuild. A database left closed gets the open-failure text with
// its name; a table in use gets a warning that starts with kStopServerText; any other error shows
// its own text.
void ShowRebuildError(console::MessageBoxes& boxes, const userdb::UserDb& db, const userdb::DbError& error) {
  if (!db.IsOpen()) {
    boxes.Error(OpenFailureText(db.DatabaseName(), error.what()));
  } else if (error.status() == dbe::kTableInUse) {
    boxes.Warning(std::string(kStopServerText) + "\n\n" + error.what());
  } else {
    boxes.Error(error.what());
  }
}

// Resets every value, including the result flags, so nothing from a previous run of the dialog
// carries over.
void FieldForm::PrepareNew() {
  mode_ = Mode::NewField;
  name_.clear();
  type_ = kStringType;
  length_ = kDefaultLength;
  access_ = 0;
  rebuilt_ = added_ = false;
}

// Only the name and access are set; type and length keep whatever values they last had.
void FieldForm::PrepareEdit(std::string name, char letter) {
  mode_ = Mode::EditField;
  name_ = std::move(name);
  access_ = AccessChoice(letter);
  rebuilt_ = added_ = false;
}

// An out-of-range index is ignored. Example: Boolean sets the length to 0, and a later String
// finds 0 < 1 and restores kDefaultLength.
void FieldForm::SetType(int type) {
  if (type < 0 || type >= static_cast<int>(kFieldTypeNames.size())) return;
  type_ = type;
  if (type_ != kStringType) {
    length_ = 0;
  } else if (length_ < 1) {
    length_ = kDefaultLength;
  }
}

void FieldForm::SetLength(int length) {
  // While the length is shown, it is clamped to 1..kMaxLength, so 0 becomes 1; at other times the
  // call does nothing.
  if (LengthShown()) length_ = std::clamp(length, 1, kMaxLength);
}

// An empty name returns false with no message. A false return keeps the dialog open; in edit mode
// only the access letter is written.
bool FieldForm::Ok() {
  if (name_.empty()) return false;
  if (mode_ == Mode::EditField) {
    try {
      if (db_.SetFieldAccess(name_, AccessLetter(access_))) return true;
      boxes_.Error(db_.Reason());
    } catch (const userdb::DbError& e) {
      boxes_.Error(e.what());
    }
    return false;
  }
  return AddField();
}

bool FieldForm::AddField() {
  // The name is upper-cased here before it is checked, whatever the edit did while it was typed.
  UpStr(name_);
  if (!userdb::ValidFieldName(name_)) {
    boxes_.Error("Invalid field name: " + std::string(userdb::kFieldNameRule) + ".");
    return false;
  }
  const int length = LengthShown() ? length_ : 0;
  try {
    {
      // The busy scope covers only the rebuild, so it has ended before any error box is shown.
      const BusyState::Scope busy(busy_);
      // rebuilt_ is set before the call, so it stays true even when AddUserField throws partway
      // through.
      rebuilt_ = true;
      added_ = db_.AddUserField(name_, length, kFieldTypeNumbers[static_cast<std::size_t>(type_)],
                                AccessLetter(access_));
    }
    if (!added_) boxes_.Error(db_.Reason());
  } catch (const userdb::DbError& e) {
    ShowRebuildError(boxes_, db_, e);
  }
  // A failed reopen after the rebuild leaves nothing to do in the dialog.
  return added_ || !db_.IsOpen();
}

}  // namespace lark::admin
