// Conference access through the access rules of module "FORUMS".
#include "forums/access.h"

#include <cstring>
#include <string>

#include "pluginlib/ascii.h"
#include "pluginlib/security.h"

namespace lark::forums {
namespace {

constexpr std::string_view kModule = "FORUMS";

// The conference arrives upper-cased from CheckConfAccess. The administrator check below passes 0,
// 0 where rules pass 0, 1.
bool Rule(const SERVERDATA* sd, const std::string& conference, std::string_view action) {
  return plugin::CheckAccess(sd, kModule, conference, action, 0, 1) != 0;
}

}  // namespace

bool IsBoardAdministrator(const SERVERDATA* sd) {
  return plugin::CheckAccess(sd, kModule, "ADMINISTRATOR", "", 0, 0) != 0;
}

std::string_view LoginName(const SERVERDATA* sd) noexcept {
  // Reads at most LARK_NAME_BUF bytes, so a login with no terminating zero inside the buffer is
  // cut there. No record, or no login, gives an empty view.
  return sd && sd->LoginName ? std::string_view(sd->LoginName, strnlen(sd->LoginName, LARK_NAME_BUF)) : "";
}

bool CheckConfAccess(const SERVERDATA* sd, std::string_view conference, ConfAccess mode) {
  std::string name(conference);
  // Upper-casing first means "mail" and "MAIL" meet the same rules.
  for (char& c : name) c = plugin::UpperChar(c);
  switch (mode) {
    case ConfAccess::kRead:
      // Each mode also accepts a stronger right: MODERATE allows reading and writing, and a board
      // administrator passes every mode. The checks stop at the first that passes.
      return Rule(sd, name, "READ") || Rule(sd, name, "MODERATE") || IsBoardAdministrator(sd);
    case ConfAccess::kWrite:
      return Rule(sd, name, "WRITE") || Rule(sd, name, "MODERATE") || IsBoardAdministrator(sd);
    case ConfAccess::kModerate:
      return Rule(sd, name, "MODERATE") || IsBoardAdministrator(sd);
  }
  // Only a value outside the three modes gets here, and it is refused.
  return false;
}

bool IsMailConference(std::string_view conference) noexcept {
  constexpr std::string_view kMail = "MAIL";
  if (conference.size() != kMail.size()) return false;
  for (std::size_t i = 0; i < kMail.size(); ++i)
    if (!plugin::SameNoCase(conference[i], kMail[i])) return false;
  return true;
}

}  // namespace lark::forums
