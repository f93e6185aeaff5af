// The list of users and the list of the realm's entries (who).
#include <algorithm>
#include <string>

#include "page_run.h"
#include "pluginlib/leading_int.h"
#include "profile/commands.h"
#include "profile/request.h"
#include "support/text.h"

namespace lark::profile {

// Writes the list page from a cursor on USERS; the page's tokens then move that cursor and the row
// counter. A form's LOGINNAME that names no user starts the list at the first key at or after it,
// and may switch to the form's ALT template. A start name from the path is applied last. A failed
// positioning gives the not-found error page instead.
std::int32_t ListUsers(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                       const char* outPath, std::string_view startName, std::int32_t pageSize,
                       const ProfileServices& services) {
  plugin::Cursor users(kUsersDb, false, kUserDatabase);
  if (users.OpenStatus() != dbe::kOk) return kNoDatabase;
  users.InitRecord();
  ProfilePageContext page(services);
  page.cursor = &users;
  page.mode = PageMode::kUserList;
  page.range = pageSize;
  std::string path = TemplatePath(templateName, kListTemplate);
  // Stays true when neither a form nor a start name moves the cursor.
  bool positioned = true;
  if (form) {
    const std::string after = UpperAscii(FormBytes(*form, "LOGINNAME"));
    if (users.FindKey(after) != dbe::kOk) {
      positioned = users.SetToKeyText(after, plugin::kKeyGreaterOrEqual) == dbe::kOk;
      const std::string_view alt = FormBytes(*form, "ALT");
      if (!alt.empty()) path = AltTemplatePath(alt, kListTemplate);
    }
    // The form's RANGE replaces the page size from the path, even when the form has no RANGE
    // field.
    page.range = plugin::LeadingInt32(FormText(*form, "RANGE"));
  }
  // Because this runs after the form's positioning, a failure here gives the error page even when
  // the form's key was found.
  if (!startName.empty() &&
      users.SetToKeyText(UpperAscii(startName), plugin::kKeyGreaterOrEqual) != dbe::kOk) {
    positioned = false;
  }
  if (!positioned) return ProfileErrorPage(sd, kNotFound, outPath, services);
  return RunPage(sd, path, page, outPath);
}

// Counts the realm's entries before the page runs: those with a user name as known, the rest as
// anonymous. An entry the service reports gone counts as neither. Answers 200 or 404 rather than
// RunPage's 1 or 0.
std::int32_t ListConnections(SERVERDATA* sd, std::string_view templateName, const char* outPath,
                             const ProfileServices& services) {
  plugin::Cursor users(kUsersDb, false, kUserDatabase);
  if (users.OpenStatus() != dbe::kOk) return kNoDatabase;
  users.InitRecord();
  ProfilePageContext page(services);
  page.cursor = &users;
  page.mode = PageMode::kConnections;
  const std::int32_t cid = sd ? sd->Cid : 0;
  // A negative count from the service becomes 0, and with no count service there are no entries.
  page.range = services.userCount ? std::max<std::int32_t>(0, services.userCount(cid)) : 0;
  for (std::int32_t i = 0; i < page.range; ++i) {
    if (!services.userInfo || !services.userInfo(cid, i, &page.info)) continue;
    if (page.userName[0] != '\0') ++page.known;
    else ++page.anonymous;
  }
  // The last entry read is cleared, so the tokens do not begin with its address or name.
  page.address[0] = '\0';
  page.userName[0] = '\0';
  return RunPage(sd, TemplatePath(templateName, kWhoTemplate), page, outPath) == 1 ? 200 : 404;
}

}  // namespace lark::profile
