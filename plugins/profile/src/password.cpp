// password: a user changes their own password, proven by the old one.
#include <optional>
#include <string>

#include "page_run.h"
#include "pluginlib/security.h"
#include "profile/commands.h"
#include "support/text.h"
#include "userdb/names.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"

namespace lark::profile {
namespace {

// The library's hash, seeded with kPasswordStart, cut to the 32-bit value USERS stores, so stored
// and new hashes compare alike.
std::int32_t HashOf(std::string_view password) {
  return static_cast<std::int32_t>(plugin::PasswordHash(password, userdb::kPasswordStart));
}

// The new password's hash when the form proves the stored one and gives a
// new password twice; nothing otherwise.
std::optional<std::int32_t> CheckedChange(const plugin::FormType& form, plugin::Cursor& user) {
  const dbe::Value& stored = user.GetFieldByName(userdb::kPassHash);
  // A record with no stored hash, or a stored hash of 0, cannot change its password here.
  if (stored.blank() || stored.integer() == 0) return std::nullopt;
  if (static_cast<std::int32_t>(stored.integer()) != HashOf(FormBytes(form, "OLDPASSWORD"))) return std::nullopt;
  const std::string_view password = FormBytes(form, "PASSHASH");
  // The same rule as registration: a valid password with no NUL byte, whose hash is not 0.
  if (!userdb::ValidPassword(password) || password.find('\0') != std::string_view::npos) return std::nullopt;
  const std::int32_t hash = HashOf(password);
  // VERIFY is compared by its hash with the new password's hash, not by its text.
  if (hash == 0 || HashOf(FormBytes(form, "VERIFY")) != hash) return std::nullopt;
  return hash;
}

}  // namespace

// Works on the connection's SentName, not its LoginName. Answers 0 for no form, an overflowed form
// or an unknown name. Answers kNoDatabase when USERS cannot be read or written, and the error page
// when the proof fails or the name is the default user. Otherwise it shows the own profile, with
// the login set to that name.
std::int32_t ChangeOwnPassword(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                               const char* outPath, const ProfileServices& services) {
  if (!form || form->Overflowed()) return 0;
  const std::string sent = sd && sd->SentName ? std::string(sd->SentName) : std::string();
  plugin::Cursor users(kUsersDb, false, kUserDatabase);
  if (users.OpenStatus() != dbe::kOk) return kNoDatabase;
  // The UnlockRecord calls below, on both outcomes, release the record this lookup holds.
  const dbe::Status found = users.FindKey(sent, true);
  if (found == dbe::kRecordNotFound) return 0;
  if (found != dbe::kOk) return kNoDatabase;  // held by another program, or the tables are busy
  const std::optional<std::int32_t> hash =
      EqualNoCase(sent, userdb::kDefaultUser) ? std::nullopt : CheckedChange(*form, users);
  if (!hash) {
    users.UnlockRecord();
    return ProfileErrorPage(sd, kPasswordError, outPath, services);
  }
  // The record is unlocked before the status is checked, so a failed write still releases it.
  const dbe::Status stored = users.PutFieldByName(userdb::kPassHash, std::to_string(*hash), true, true);
  users.UnlockRecord();
  if (stored != dbe::kOk) return kNoDatabase;
  // The connection's login becomes the sent name only after the new hash is stored.
  SetLogin(sd, sent);
  return ShowProfile(sd, templateName, outPath, services);
}

}  // namespace lark::profile
