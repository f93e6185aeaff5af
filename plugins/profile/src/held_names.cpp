// The names a new web user may not take.
#include "held_names.h"

#include <string>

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
  users.SetToBegin();
  while (users.Next() == dbe::kOk)
    if (kzbind::SameBoardName(users.GetFieldTextByName(userdb::kLoginName), login)) return true;
  return false;
}

}  // namespace

bool LoginNameIsHeld(std::string_view login) {
  if (kzbind::IsReservedBoardName(login) || RegisteredAs(login)) return true;
  for (const std::string& held : kzbind::BoardNames())
    if (kzbind::SameBoardName(held, login)) return true;
  return false;
}

}  // namespace lark::profile
