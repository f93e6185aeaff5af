// post: the own record's custom fields that FIELDS lets the user update.
#include "page_run.h"
#include "pluginlib/security.h"
#include "pluginlib/text_edit.h"
#include "profile/commands.h"
#include "userdb/schema.h"

namespace lark::profile {
namespace {

// A one-character, NUL-terminated string of the write access letter, handed to FieldAccessIs as
// the access that must match.
constexpr char kWritable[] = {userdb::kFieldWrite, '\0'};

}  // namespace

std::int32_t UpdateProfile(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                           const char* outPath, const ProfileServices& services) {
  // With no form, or an overflowed one, it returns 0 before opening any table.
  if (!form || form->Overflowed()) return 0;
  if (sd) plugin::StrUpper(sd->LoginName);
  plugin::Cursor users(kUsersDb, false, kUserDatabase);
  if (users.OpenStatus() != dbe::kOk) return kNoDatabase;
  // Looked up with true as the second argument. Every later return, including the failure paths,
  // calls UnlockRecord first. The held-record test shows that a record locked elsewhere ends here
  // as 502.
  const dbe::Status found = users.FindKey(LoginOf(sd), true);
  if (found == dbe::kRecordNotFound) return kLoginNeeded;
  if (found != dbe::kOk) return kNoDatabase;  // held by another program, or the tables are busy
  plugin::Cursor fields(kFieldsDb, false, kUserDatabase);
  if (fields.OpenStatus() != dbe::kOk) {
    users.UnlockRecord();
    return kNoDatabase;
  }
  bool put = false;
  for (std::int32_t i = 0; i < form->FieldCount(); ++i) {
    const plugin::FormField& field = form->Field(i);
    // Only custom fields whose FIELDS entry matches kWritable are written. Any other posted name,
    // such as LOGINNAME or VERIFY, is skipped without error.
    if (plugin::UserFieldKind(field.name) != plugin::kCustomField ||
        !FieldAccessIs(fields, field.name, kWritable))
      continue;
    const dbe::Status s = PutFormValue(users, field.name, std::string_view(field.Value()));
    // The first value its field cannot hold ends the update: the error page shows VALUE, and
    // earlier values put into the buffer are dropped.
    if (s == dbe::kInvalidValue) {
      // Nothing is stored: the record buffer is never posted.
      users.UnlockRecord();
      return ProfileErrorPage(sd, kBadValue, outPath, services);
    }
    // Statuses other than kOk and kInvalidValue neither abort nor count as a change.
    if (s == dbe::kOk) put = true;
  }
  // The record is modified only when at least one value was put. A form with no writable fields
  // goes straight to the show page.
  const dbe::Status stored = put ? users.ModifyRecord(true, true) : dbe::kOk;
  users.UnlockRecord();
  if (stored != dbe::kOk) return kNoDatabase;
  // On success, the updated record is shown with the same template segment.
  return ShowProfile(sd, templateName, outPath, services);
}

}  // namespace lark::profile
