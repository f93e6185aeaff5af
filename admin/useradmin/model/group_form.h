// The dialog "New Group" (TNewGroupForm) without its widgets: the name
// keeps its case; an empty one ("You must specify a group name!"), one
// with a control character or longer than the group columns, and one that
// exists ("Unable to add group.") are refused with an error and the dialog
// stays open.
#pragma once

#include <string>
#include <string_view>

#include "console/model/message_boxes.h"
#include "userdb/user_routines.h"

namespace lark::admin {

class GroupForm {
 public:
  GroupForm(userdb::UserDb& db, console::MessageBoxes& boxes) : db_(db), boxes_(boxes) {}

  // "Ok" with the edit's text: true closes the dialog with the group made.
  bool Ok(std::string_view name);

 private:
  userdb::UserDb& db_;
  console::MessageBoxes& boxes_;
};

}  // namespace lark::admin
