// The dialogs the User Manager shows modally, each over its form. The
// window answers with its Qt dialogs; tests answer with scripted operators
// who fill the form and press "Ok" as often as they like.
#pragma once

#include <optional>
#include <string>

#include "admin/common/model/address_list.h"
#include "admin/useradmin/model/field_form.h"
#include "admin/useradmin/model/group_form.h"
#include "admin/useradmin/model/user_form.h"

namespace lark::admin {

class UserManagerDialogs : public AddressDialog {
 public:
  // True when the dialog closed with "Ok" (the form's Ok said so).
  virtual bool RunUserForm(UserForm& form) = 0;
  virtual bool RunGroupForm(GroupForm& form) = 0;
  virtual bool RunFieldForm(FieldForm& form) = 0;
  // The find dialog: the text to find, or nullopt when cancelled.
  virtual std::optional<std::string> RunFind() = 0;
};

}  // namespace lark::admin
