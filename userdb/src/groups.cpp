// Groups: creating and deleting them, and a user's membership.
#include "module_state.h"
#include "support/text.h"
#include "userdb/names.h"
#include "userdb/schema.h"

namespace lark::userdb {

bool UserDb::CreateGroup(std::string_view name, std::string_view display) {
  State& s = s_->Begin();
  // The refusal text is the name rule itself.
  if (!ValidGroupName(name)) return s.Refuse(std::string(kGroupNameRule));
  if (display.empty()) display = name;
  // "staff" may display as "Staff", but "Staff1" is refused.
  if (!EqualNoCase(display, name)) {
    return s.Refuse("the display form of a group is its name, in upper or lower case as wished");
  }
  const std::string key = UpperAscii(name);
  Table& groups = s.groups;
  groups.New();
  groups.Put(groups.NeedField(kGroupName), dbe::Value::Text(key));
  groups.Put(groups.NeedField(kDisplay), dbe::Value::Text(display));
  // A duplicate key makes Post cancel the insert and answer false with "the group STAFF exists
  // already".
  return s.Post(groups, "the group " + key);
}

bool UserDb::DeleteGroup(std::string_view name) {
  State& s = s_->Begin();
  // The second argument is true, so the group is found for a change before Delete removes it.
  if (!s.groups.FindKey({dbe::Value::Text(UpperAscii(name))}, true)) {
    return s.Refuse("there is no group " + UpperAscii(name));
  }
  s.groups.Delete();
  return true;
}

bool UserDb::GetUserGroups(std::string_view name, std::vector<std::string>* members,
                           std::vector<std::string>* others) {
  State& s = s_->Begin();
  if (!s.FindUser(name)) return s.Refuse("there is no user " + UpperAscii(name));
  *members = s.ReadList(s.users, s.secGroups, &s.groups);
  *others = s.OtherGroups(*members);
  return true;
}

bool UserDb::SetUserGroups(std::string_view name, std::span<const std::string> members) {
  State& s = s_->Begin();
  // The user is found for writing, since the record is changed next.
  if (!s.FindUser(name, true)) return s.Refuse("there is no user " + UpperAscii(name));
  // PutList raises DbError for an entry holding CR or NUL, after the user has already been found.
  s.users.Write(true, [&] { s.PutList(s.users, s.secGroups, members); });
  s.users.SaveChanges();
  return true;
}

}  // namespace lark::userdb
