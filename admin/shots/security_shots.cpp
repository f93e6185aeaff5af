// Shows the Security Manager on each inner page and saves its pictures.
#include "admin/shots/security_shots.h"

#include <QTabWidget>

#include "admin/accessadmin/qt/main_window.h"
#include "admin/shots/progress_picture.h"
#include "platform/paths.h"
#include "support/settings.h"

namespace lark::admin {
namespace {

using Names = std::vector<std::string>;

// The site: site/ with images/, members/ and private/; files/ as the alias
// FILES. members/ lets Staff and ALICE in from two address patterns;
// private/ has a blank IP action.
bool MakeSite(const std::string& dir, platform::IniFile& httpServ) {
  for (const char* folder : {"site/images", "site/members", "site/private", "files"}) {
    if (!platform::MakeDirectories(dir + folder, 0700)) return false;
  }
  if (!httpServ.WriteString(settings::kSecurityHomeDir.section, settings::kSecurityHomeDir.key, "site/") ||
      !httpServ.WriteString(settings::kAliasesSection, "FILES", "files/")) {
    return false;
  }
  const auto members = platform::FolderKey(dir + "site/members");
  const auto closed = platform::FolderKey(dir + "site/private");
  if (!members || !closed) return false;
  userdb::UserDb udb;
  if (!udb.OpenUserDB("", dir + "Data/", "", false)) return false;
  const userdb::RuleKey membersRule{"SERVER", *members, "GET"};
  udb.SetAccess(membersRule, 1, Names{"Staff"}, "A", Names{"127.0.0.1", "192.168.1.*"});
  udb.SetAccessUsers(membersRule, Names{"ALICE"});
  udb.SetAccess({"SERVER", *closed, "GET"}, 1, Names{}, "", Names{"10.0.0.9"});
  return true;
}

}  // namespace

bool TakeSecurityManagerPictures(console::Camera& camera, const std::string& programDir,
                                 platform::IniFile& httpServ, console::NoAnswers& answers) {
  if (!MakeSite(programDir, httpServ)) return false;
  SecurityManagerOptions o;
  o.httpServ = &httpServ;
  o.programDir = programDir;
  SecurityWindow window(std::move(o), &answers);
  window.resize(700, 400);
  window.show();
  SecurityManager& manager = window.manager();
  manager.FolderSelected(programDir + "site/members");
  camera.Take("accessadmin-groups", &window);

  // "Users" reads the user lists with progress.
  TakeProgressPicture(camera, "progress-user-list", window.progressForm(), [&] {
    window.securityNotebook()->setCurrentIndex(static_cast<int>(SecurityPage::Users));
  });
  camera.Take("accessadmin-users", &window);

  window.securityNotebook()->setCurrentIndex(static_cast<int>(SecurityPage::IpAddress));
  camera.Take("accessadmin-ip-address", &window);
  manager.FolderSelected(programDir + "site/private");
  camera.Take("accessadmin-refusing-ip", &window);
  window.hide();
  return true;
}

}  // namespace lark::admin
