// A profile request from its path to its command.
#include "pluginlib/leading_int.h"
#include "pluginlib/text_edit.h"
#include "profile/commands.h"
#include "profile/request.h"

namespace lark::profile {

std::int32_t RunProfileCommand(SERVERDATA* sd, std::string_view path, const char* outPath,
                               const plugin::FormType* form, const ProfileServices& services) {
  // The login is upper-cased in place before any command runs, so lookups and $NAME see upper
  // case. The tests check that login_ reads "ALICE" after a request as "alice".
  if (sd) plugin::StrUpper(sd->LoginName);
  // An empty path falls back to the posted form's Url, which is how the next-page form of the list
  // reaches this switch.
  if (path.empty() && form && form->Url()) path = form->Url();
  // Without an output path, it returns 1 and writes nothing.
  if (!outPath || !*outPath) return 1;
  const ProfileRequest request = ParseProfileRequest(path);
  const std::string_view templateName = request.Segment(0);
  switch (request.command) {
    case Command::kShow:
      return ShowProfile(sd, templateName, outPath, services);
    case Command::kPost:
      return UpdateProfile(sd, form, templateName, outPath, services);
    case Command::kNew:
      return RegisterUser(sd, form, templateName, outPath, services);
    case Command::kList:
      // Segment 2 is the start name and segment 1's leading integer is the page size. For example,
      // "/$PROFILE.list.LIST.5.B" gives a size of 5 and a start of "B".
      return ListUsers(sd, form, templateName, outPath, request.Segment(2), plugin::LeadingInt32(request.Segment(1)),
                       services);
    case Command::kPassword:
      return ChangeOwnPassword(sd, form, templateName, outPath, services);
    case Command::kWho:
      return ListConnections(sd, templateName, outPath, services);
    case Command::kNone:
      break;
  }
  // kNone and any command the parser does not know both answer 0.
  return 0;
}

}  // namespace lark::profile
