// The names a new web user may not take.
#include "held_names.h"

#include "kzbind/board_names.h"
#include "page_run.h"
#include "pluginlib/cursor.h"
#include "userdb/schema.h"

namespace lark::profile {
namespace {

// A user whose login the board stores as `login` would be.
bool RegisteredAs(std::string_view login) {
  plugin::Cursor users(kUsersDb, true, kUserDatabase);
  if (users.OpenStatus() != dbe::kOk) return false;
  const kzbind::BoardName wanted(login);
  users.SetToBegin();
  while (users.Next() == dbe::kOk)
    if (wanted.Names(users.GetFieldTextByName(userdb::kLoginName))) return true;
  return false;
}

}  // namespace

bool LoginNameIsHeld(std::string_view login) { return RegisteredAs(login) || kzbind::BoardHoldsName(login); }

}  // namespace lark::profile
