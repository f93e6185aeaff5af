// The user database routines shared by the operators' tool and the
// administration programs: new users and access rules. Each works on an
// open database of the calling thread's session and answers the engine's
// status; names and rule keys are stored upper-cased.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dbe/dbe.h"

namespace lark::userdb {

// The key of an access rule; stored upper-cased.
struct RuleKey {
  std::string_view module;
  std::string_view resource;
  std::string_view action;
};

// A new USERS row: every field of the template user (found by key as
// given; none when the name is empty or unknown), then LOGINNAME := the
// name upper-cased, PASSTYPE 1 and the password's hash. kKeyViolation when
// the login exists (in any case); kInvalidValue for an empty name, an
// empty password (it would never log in) or a name longer than the column.
dbe::Status AddUser(dbe::Database* db, std::string_view name, std::string_view password,
                    std::string_view templateUser);

// Stores a rule, creating it when missing: IPACTION upper-cased, ENFORCE
// "N" for enforce 0, "Y" for 1 and unchanged otherwise, GROUPS and IPADDR
// as text lists. *existed tells whether the rule was there before.
dbe::Status SetAccess(dbe::Database* db, const RuleKey& key, int enforce, std::span<const std::string> groups,
                      std::string_view ipAction, std::span<const std::string> addresses, bool* existed);

// Stores a rule's user list, creating the rule (key only) when missing.
dbe::Status SetAccessUsers(dbe::Database* db, const RuleKey& key, std::span<const std::string> users,
                           bool* existed);

}  // namespace lark::userdb
