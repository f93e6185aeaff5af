// Shows every page and dialog of the User Manager, then the Security
// Manager's windows, in turn and saves their pictures.
#include "admin/shots/screenshots.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>

#include "admin/common/qt/new_ip_form.h"
#include "admin/shots/progress_picture.h"
#include "admin/shots/security_shots.h"
#include "admin/useradmin/qt/find_form.h"
#include "admin/useradmin/qt/main_window.h"
#include "admin/useradmin/qt/new_field_form.h"
#include "admin/useradmin/qt/new_group_form.h"
#include "admin/useradmin/qt/new_user_form.h"
#include "console/qt/app_title.h"
#include "console/qt/qt_text.h"
#include "dbe/dbe.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "userdb/schema.h"

namespace lark::admin {
namespace {

using console::Camera;
using console::NoAnswers;
using console::FromQ;

// The user tables of the pictures in `folder`: DEFAULT (in Staff), ALICE
// (in Staff and Admins), BOB; the custom fields EMAIL and AGE with ALICE's
// values; the administrator rule with two address patterns.
bool MakeUserTables(const std::string& folder) {
  // The folder is made owner-only, and a failure ends early, before any database is opened there.
  if (!platform::MakeDirectories(folder, 0700)) return false;
  dbe::Database* db = nullptr;
  if (dbe::OpenDatabase(folder, &db) != dbe::kOk) return false;
  const bool made = userdb::CreateUserTables(db, nullptr) == dbe::kOk;
  // The raw database handle only creates the tables. It is closed even when creation failed, and
  // always before UserDb opens the same folder.
  dbe::CloseDatabase(db);
  if (!made) return false;
  userdb::UserDb udb;
  if (!udb.OpenUserDB("", folder, "", false)) return false;
  const std::vector<std::string> staff = {"Staff"}, both = {"Admins", "Staff"};
  const std::vector<userdb::FieldValue> values = {{"EMAIL", "alice@example.org"}, {"AGE", "34"}};
  // The order matters. Groups exist before any membership names them, users exist before their
  // groups and field values are set, and both fields exist before ALICE's values. Any failed step
  // returns false.
  if (!udb.CreateGroup("Staff") || !udb.CreateGroup("Admins") || !udb.SetUserGroups("DEFAULT", staff) ||
      !udb.AddUser("ALICE", "wonderland", "DEFAULT") || !udb.AddUser("BOB", "builder", "DEFAULT") ||
      !udb.SetUserGroups("ALICE", both) || !udb.AddUserField("EMAIL", 40, 1, 'W') ||
      !udb.AddUserField("AGE", 0, 3, 'X') || !udb.SetUserFieldValues("ALICE", values)) {
    return false;
  }
  // Gives the ADMINISTRATOR rule the group Admins and two address patterns; the administrator
  // pages of the main window show these.
  udb.SetAccess({"PROFILE", "ADMINISTRATOR", ""}, 1, std::vector<std::string>{"Admins"}, "A",
                std::vector<std::string>{"127.0.0.1", "10.0.*"});
  return true;
}

void MainPages(Camera& camera, MainWindow& window) {
  window.resize(660, 380);
  window.show();
  static constexpr const char* kPages[] = {"useradmin-general", "useradmin-custom-fields"};
  // kPages covers the first two tabs only; the third tab holds an inner notebook, whose two pages
  // are taken one by one below.
  for (int i = 0; i < 2; ++i) {
    window.notebook()->setCurrentIndex(i);
    camera.Take(kPages[i], &window);
  }
  window.notebook()->setCurrentIndex(2);
  window.adminNotebook()->setCurrentIndex(0);
  camera.Take("useradmin-administrator-groups", &window);
  window.adminNotebook()->setCurrentIndex(1);
  camera.Take("useradmin-administrator-ip", &window);
  // Leaves the window on its first page for the dialogs and the progress picture that follow.
  window.notebook()->setCurrentIndex(0);
}

void Dialogs(Camera& camera, MainWindow& window, NoAnswers& answers) {
  userdb::UserDb& db = window.database();
  // Each dialog is only prepared over its model, never run with exec, so taking the picture does
  // not block; each one is hidden after its pictures.
  UserForm user(db, answers);
  user.PrepareNewUser();
  window.newUserForm()->Prepare(user);
  camera.Take("new-user", window.newUserForm());
  // The same user form is reused: switching it to changing ALICE's password and calling Prepare
  // again gives the second mode's picture.
  user.PrepareChangePassword("ALICE");
  window.newUserForm()->Prepare(user);
  camera.Take("change-password", window.newUserForm());
  window.newUserForm()->hide();

  GroupForm group(db, answers);
  window.newGroupForm()->Prepare(group);
  camera.Take("new-group", window.newGroupForm());
  window.newGroupForm()->hide();

  BusyState busy;
  FieldForm field(db, answers, busy);
  field.PrepareNew();
  NewFieldForm* fieldForm = window.newFieldForm();
  fieldForm->Prepare(field);
  camera.Take("new-field-string", fieldForm);
  // Index 2 of the type list is the boolean type, whose picture the test expects to show with the
  // length edit hidden.
  fieldForm->typeList()->setCurrentIndex(2);
  camera.Take("new-field-boolean", fieldForm);
  field.PrepareEdit("EMAIL", 'W');
  fieldForm->Prepare(field);
  camera.Take("edit-field", fieldForm);
  fieldForm->hide();

  AddressForm address(answers);
  window.newIpForm()->Prepare(address);
  // The text is set after Prepare because Prepare empties the edit.
  window.newIpForm()->addressEdit()->setText("192.168.1.*");
  camera.Take("ip-address", window.newIpForm());
  window.newIpForm()->hide();

  window.findForm()->findEdit()->setText("BO");
  camera.Take("find", window.findForm());
  window.findForm()->hide();
}

// The progress window at the first gauge step past 0 of a rebuild that adds
// a field.
void Progress(Camera& camera, MainWindow& window) {
  // Adding a field rebuilds the user file, and its gauge steps trigger the picture. NICK stays in
  // the tables that the Security Manager opens later.
  TakeProgressPicture(camera, "progress-rebuild", window.progressForm(),
                      [&] { window.database().AddUserField("NICK", 20, 1, 'W'); });
}

}  // namespace

std::vector<std::string> TakeAdminScreenshots(const console::ScreenshotOptions& options) {
  // The pictures folder may not exist yet; mkpath makes it with its parents.
  if (!QDir().mkpath(options.folder)) return {};
  const std::string dir = platform::WithTrailingSlash(FromQ(options.programDir));
  dbe::InitParams params;
  params.aliasFile = dir + "aliases.conf";
  // dbe must be set up before any table is made. Once Init succeeds, dbe::Exit below runs on every
  // path, including after an exception.
  if (dbe::Init(&params) != dbe::kOk) return {};
  std::vector<std::string> saved;
  try {
    // Data/ under the program folder is also where the Security Manager's site rules are written
    // later.
    if (MakeUserTables(dir + "Data/")) {
      platform::IniFile http(dir + "HTTPSERV.INI");
      UserManagerOptions o;
      o.httpServ = &http;
      o.programDir = dir;
      o.registerAlias = false;
      NoAnswers answers;
      Camera camera(options);
      console::SetApplicationTitle("User Manager");
      {
        // The inner block destroys the User Manager window before the Security Manager's window is
        // built over the same tables.
        MainWindow window(std::move(o), &answers, &answers);
        MainPages(camera, window);
        Dialogs(camera, window, answers);
        Progress(camera, window);
        window.hide();
      }
      console::SetApplicationTitle("Security Manager");
      // Picture names are returned only when the Security Manager's pictures also succeed;
      // otherwise the result stays empty, even though the User Manager's pictures were taken.
      if (TakeSecurityManagerPictures(camera, dir, http, answers)) saved = camera.saved();
    }
  } catch (const std::exception&) {
    saved.clear();  // tables that could not be made or changed: no pictures
  }
  dbe::Exit();
  return saved;
}

}  // namespace lark::admin
