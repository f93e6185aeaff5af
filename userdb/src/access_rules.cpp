// Access rules: reading and writing a rule with its group, address and
// user lists.
#include "module_state.h"
#include "support/text.h"
#include "userdb/schema.h"

namespace lark::userdb {
namespace {

// The three parts of the key are upper-cased, so a lookup matches a rule however the caller cases
// the module, resource or action.
dbe::Key UpperKey(const RuleKey& key) {
  return {dbe::Value::Text(UpperAscii(key.module)), dbe::Value::Text(UpperAscii(key.resource)),
          dbe::Value::Text(UpperAscii(key.action))};
}

// Finds the rule for writing, or starts a new record holding its key.
bool FindOrStartRule(UserDb::State& s, const RuleKey& key) {
  const dbe::Key k = UpperKey(key);
  if (s.access.FindKey(k, true)) return true;
  // On a miss the new record already holds the upper-cased key, so the write that follows stores a
  // complete new rule.
  s.access.New();
  s.access.Put(s.module, k[0]);
  s.access.Put(s.resource, k[1]);
  s.access.Put(s.action, k[2]);
  return false;
}

}  // namespace

bool UserDb::GetAccess(const RuleKey& key, AccessRule* rule) {
  State& s = s_->Begin();
  *rule = AccessRule();
  const bool found = s.access.FindKey(UpperKey(key));
  if (found) {
    // Enforced exactly when the letter is "Y", as the server reads it.
    const std::string enforce = s.access.Text(s.enforce);
    rule->enforce = !enforce.empty() && enforce.front() == kEnforceYes;
    // Passing GROUPS as the key table drops any entry that no longer names a group, so a deleted
    // group does not show as allowed.
    rule->groups = s.ReadList(s.access, s.ruleGroups, &s.groups);
    rule->ipAction = s.access.Text(s.ipAction);
    // Addresses are not filtered against a table; bytes after the last terminator go to
    // droppedAddress instead of the list.
    rule->addresses = s.ReadList(s.access, s.ipAddr, nullptr, &rule->droppedAddress);
  }
  // Runs even when no rule exists; with no allowed groups, every group lands among the others.
  rule->otherGroups = s.OtherGroups(rule->groups);
  return found;
}

bool UserDb::SetAccess(const RuleKey& key, int enforce, std::span<const std::string> groups,
                       std::string_view ipAction, std::span<const std::string> addresses) {
  State& s = s_->Begin();
  // existed tells Write whether the buffer is the found rule or the record FindOrStartRule has
  // just started.
  const bool existed = FindOrStartRule(s, key);
  s.access.Write(existed, [&] {
    s.access.Put(s.ipAction, dbe::Value::Text(UpperAscii(ipAction)));
    // Any enforce value other than 0 or 1 leaves ENFORCE as it is, so a new rule stored that way
    // gets no ENFORCE letter from here.
    if (enforce == 0 || enforce == 1) {
      s.access.Put(s.enforce, dbe::Value::Text(std::string(1, enforce == 1 ? kEnforceYes : kEnforceNo)));
    }
    s.PutList(s.access, s.ruleGroups, groups);
    s.PutList(s.access, s.ipAddr, addresses);
  });
  s.access.SaveChanges();
  return existed;
}

bool UserDb::GetAccessUsers(const RuleKey& key, std::vector<std::string>* allowed,
                            std::vector<std::string>* others, bool showProgress) {
  State& s = s_->Begin();
  // Without showProgress the routine never touches the progress window, even when one is set.
  Progress* progress = showProgress ? s.progress : nullptr;
  std::uint32_t step = 1;
  if (progress) {
    const std::uint32_t count = s.users.RecordCount();
    progress->Caption("Loading User List...");
    progress->SetPos(0);
    progress->SetMax(static_cast<int>(count));
    progress->Show();
    // The gauge moves about twenty times in all: 1000 users give a step of 50; fewer than 20 give
    // a step of 1, so every user moves it.
    step = count / 20 > 0 ? count / 20 : 1;
  }
  // Hides the window on any exit, including a DbError from the lookups below.
  const ProgressShown shown(progress);
  const bool found = s.access.FindKey(UpperKey(key));
  *allowed = found ? s.ReadList(s.access, s.ruleUsers, &s.users) : std::vector<std::string>();
  // Comparing without case keeps "bob" on the rule from also listing "BOB" among the others.
  NoCaseSet taken;
  for (const std::string& a : *allowed) taken.Add(a);
  others->clear();
  const std::uint16_t login = s.users.NeedField(kLoginName);
  std::uint32_t counter = 0;
  for (bool more = s.users.First(); more; more = s.users.Next()) {
    std::string name = s.users.Text(login);
    if (!taken.Contains(name)) others->push_back(std::move(name));
    if (progress && ++counter % step == 0) progress->SetPos(static_cast<int>(counter));
  }
  // Sets the last position, since the loop only reports on multiples of step.
  if (progress) progress->SetPos(static_cast<int>(counter));
  return found;
}

bool UserDb::SetAccessUsers(const RuleKey& key, std::span<const std::string> users) {
  State& s = s_->Begin();
  const bool existed = FindOrStartRule(s, key);
  s.access.Write(existed, [&] { s.PutList(s.access, s.ruleUsers, users); });
  return existed;
}

}  // namespace lark::userdb
