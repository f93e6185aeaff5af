// New Group.
#include "admin/useradmin/model/group_form.h"

#include "userdb/names.h"

namespace lark::admin {

// Checks run in order: empty name, then the group-name rule, then CreateGroup. A false result or a
// thrown DbError shows one error box and returns false, so the dialog stays open.
bool GroupForm::Ok(std::string_view name) {
  if (name.empty()) {
    boxes_.Error("You must specify a group name!");
    return false;
  }
  if (!userdb::ValidGroupName(name)) {
    boxes_.Error("Invalid group name: " + std::string(userdb::kGroupNameRule) + ".");
    return false;
  }
  try {
    if (db_.CreateGroup(name)) return true;
    boxes_.Error("Unable to add group.");
  } catch (const userdb::DbError& e) {
    boxes_.Error(e.what());
  }
  return false;
}

}  // namespace lark::admin
