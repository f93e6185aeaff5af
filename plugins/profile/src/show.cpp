// The own record and the error page.
#include "page_run.h"
#include "pluginlib/text_edit.h"
#include "profile/commands.h"
#include "profile/request.h"

namespace lark::profile {

// The code goes into the page context, where $ERROR prints it. For example, kNotFound gives
// "error=NOT_FOUND" in the tests. The login's own fields stay empty because no cursor is set.
std::int32_t ProfileErrorPage(SERVERDATA* sd, std::string_view code, const char* outPath,
                              const ProfileServices& services) {
  if (sd) plugin::StrUpper(sd->LoginName);
  ProfilePageContext page(services);
  page.errorCode = std::string(code);
  return RunPage(sd, kErrorPage, page, outPath);
}

std::int32_t ShowProfile(SERVERDATA* sd, std::string_view templateName, const char* outPath,
                         const ProfileServices& services) {
  if (sd) plugin::StrUpper(sd->LoginName);
  const std::string_view login = LoginOf(sd);
  // An empty login gives kLoginNeeded, which the test sees as 401.
  if (login.empty()) return kLoginNeeded;
  plugin::Cursor users(kUsersDb, false, kUserDatabase);
  if (users.OpenStatus() != dbe::kOk) return kNoDatabase;
  const dbe::Status found = users.FindKey(login);
  // An unknown user gets the NOT_FOUND error page and returns 1. Any other lookup failure returns
  // kNoDatabase without writing a page.
  if (found == dbe::kRecordNotFound) return ProfileErrorPage(sd, kNotFound, outPath, services);
  if (found != dbe::kOk) return kNoDatabase;
  ProfilePageContext page(services);
  // The context points at this local cursor, so it is valid only while RunPage runs.
  page.cursor = &users;
  return RunPage(sd, TemplatePath(templateName, kShowTemplate), page, outPath);
}

}  // namespace lark::profile
