// The logged-in user's record in the user tables (alias "Larkspire"): name,
// fields, group tests and counters; and isuser.
//
// Without a login the value is "" and nothing is touched. Otherwise a
// session slot is taken (waiting), the users table opened and the record
// found by the upper-cased login (locked for the writers); not found, or no
// slot, gives "". Pages read every field but the password hash, and write
// custom fields only: LOGINNAME, PASSTYPE, PASSHASH and SECGROUPS are
// refused with nothing written. Values are the user's own and are not
// HTML-escaped (only "<$", by the dispatcher).
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions.h"
#include "group_expression.h"
#include "pluginlib/blob_text.h"
#include "pluginlib/cursor.h"
#include "pluginlib/field_convert.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"
#include "support/text.h"
#include "userdb/schema.h"

namespace lark::kit {
namespace {

constexpr std::string_view kUsersTable = "users.db";

// incfield and decfield: field name, amount and limit, each cut.
constexpr std::size_t kFieldWordMax = 47;
constexpr std::size_t kNumberWordMax = 15;

// The logged-in user's upper-cased name; empty without a login.
std::string LoginOf(const SERVERDATA* sd) {
  if (!sd || !sd->LoginName) return {};
  return UpperAscii(std::string_view(sd->LoginName, ::strnlen(sd->LoginName, LARK_NAME_BUF - 1)));
}

// A user's record for one call: a session slot, the users table and the
// record of the key (locked when asked). Destroyed in reverse: the cursor
// (which releases a lock it still holds), then the slot.
class UserRecord {
 public:
  UserRecord(std::string_view key, bool lock) : slot_(1) {
    // A key longer than the column is no user's: it is never cut to one.
    if (!slot_ || key.empty() || key.size() > userdb::kNameSize) return;
    cursor_.emplace(kUsersTable, false, userdb::kAlias);
    ok_ = cursor_->OpenStatus() == dbe::kOk && cursor_->FindKey(key, lock) == dbe::kOk;
  }
  UserRecord(const UserRecord&) = delete;
  UserRecord& operator=(const UserRecord&) = delete;

  explicit operator bool() const { return ok_; }
  plugin::Cursor& cursor() { return *cursor_; }

 private:
  plugin::ScopedSessionSlot slot_;
  std::optional<plugin::Cursor> cursor_;
  bool ok_ = false;
};

// The range of the integer a column stores.
struct IntRange {
  int64_t low;
  int64_t high;
};
IntRange RangeOf(dbe::FieldType type) {
  switch (type) {
    case dbe::FieldType::Int16:
      return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case dbe::FieldType::UInt16:
      return {0, std::numeric_limits<uint16_t>::max()};
    case dbe::FieldType::UInt32:
      return {0, std::numeric_limits<uint32_t>::max()};
    default:
      return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  }
}

// "field [amount [limit]]": every blank starts the next word.
struct CounterArgs {
  std::string_view field;
  std::string_view amount;
  std::string_view limit;
};
CounterArgs ReadCounterArgs(std::string_view args) {
  std::string_view words[3];
  for (std::string_view& word : words) {
    const std::size_t blank = args.find(' ');
    word = args.substr(0, blank);
    args = blank == std::string_view::npos ? std::string_view() : args.substr(blank + 1);
  }
  return {words[0].substr(0, kFieldWordMax), words[1].substr(0, kNumberWordMax),
          words[2].substr(0, kNumberWordMax)};
}

// Adds the signed amount to a custom field, bounded by the limit word (a
// maximum when adding, a minimum when subtracting) and by the column's range,
// and posts the record.
void Count(Call& c, int sign) {
  const CounterArgs a = ReadCounterArgs(c.args);
  if (plugin::UserFieldKind(a.field) != plugin::kCustomField) return;
  const std::string login = LoginOf(c.sd);
  if (login.empty()) return;
  UserRecord user(login, true);
  if (!user) return;
  plugin::Cursor& cur = user.cursor();
  const int64_t amount = a.amount.empty() ? 1 : plugin::LeadingInt32(a.amount);
  int64_t value = plugin::convert::DecimalValue(cur.GetFieldTextByName(a.field)) + sign * amount;
  if (!a.limit.empty()) {
    const int64_t limit = plugin::LeadingInt32(a.limit);
    value = sign > 0 ? std::min(value, limit) : std::max(value, limit);
  }
  const IntRange range = RangeOf(static_cast<dbe::FieldType>(cur.FieldTypeByName(a.field)));
  value = std::clamp(value, range.low, range.high);
  cur.PutFieldByName(a.field, std::to_string(value), true, true, true);
}

}  // namespace

void InGroup(Call& c) {
  const std::string login = LoginOf(c.sd);
  if (login.empty()) return;
  UserRecord user(login, false);
  if (!user) return;
  plugin::Cursor& cur = user.cursor();
  plugin::BlobText blob;
  std::vector<std::string_view> groups;
  const std::uint16_t n = cur.FieldNumber(userdb::kSecGroups);
  if (n != 0 && !cur.IsBlank(n) && cur.OpenBlob(n, blob, true) == dbe::kOk) {
    for (std::size_t i = 1; i <= blob.LineCount(); ++i) groups.push_back(blob.Line(i));
  }
  const std::optional<bool> member = EvaluateGroups(c.args, groups);
  cur.CloseBlob(blob, true);
  c.value.PutFlag(member.value_or(false));
}

void Name(Call& c) {
  const std::string login = LoginOf(c.sd);
  if (login.empty()) return;
  if (UserRecord(login, false)) c.value.Put(login);
}

void Field(Call& c) {
  if (plugin::UserFieldKind(c.args) == plugin::kPassHashField) return;
  const std::string login = LoginOf(c.sd);
  if (login.empty()) return;
  UserRecord user(login, false);
  if (user) c.value.Put(user.cursor().GetFieldTextByName(c.args));
}

// "field value": the value is the text after the first blank (possibly
// empty); no blank writes nothing.
void SetField(Call& c) {
  const std::size_t blank = c.args.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string_view field = c.args.substr(0, blank);
  if (plugin::UserFieldKind(field) != plugin::kCustomField) return;
  const std::string login = LoginOf(c.sd);
  if (login.empty()) return;
  UserRecord user(login, true);
  if (user) user.cursor().PutFieldByName(field, c.args.substr(blank + 1), true, true, true);
}

void IncField(Call& c) { Count(c, 1); }

void DecField(Call& c) { Count(c, -1); }

void IsUser(Call& c) {
  const std::string key = UpperAscii(c.args);
  if (key.empty()) return;
  c.value.PutFlag(static_cast<bool>(UserRecord(key, false)));
}

}  // namespace lark::kit
