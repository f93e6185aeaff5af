// The User Manager's main window "Users and Groups" (TMain): the search
// line, the user grid, the hidden letter panel, the notebook (General,
// Custom Fields, Administrator with its inner pages Groups and IP Address)
// and the menus, over the GUI-free UserManager. It is the manager's view
// and its dialogs, owns the user database module and the progress window,
// and opens the database as it is made.
#pragma once

#include <QMainWindow>
#include <memory>

#include "admin/common/qt/address_page.h"
#include "admin/common/qt/list_pair.h"
#include "admin/useradmin/model/user_manager.h"
#include "console/qt/qt_message_boxes.h"
#include "userdb/user_routines.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace lark::admin {

class FindForm;
class NewFieldForm;
class NewGroupForm;
class NewIpForm;
class NewUserForm;
class ProgressForm;
class UserGridModel;

class MainWindow : public QMainWindow, public UserManagerView, public UserManagerDialogs {
  Q_OBJECT
 public:
  // The operator's answers come from Qt's message boxes and file dialog
  // unless `boxes` and `files` stand in for them (tests, pictures).
  explicit MainWindow(UserManagerOptions options, console::MessageBoxes* boxes = nullptr,
                      console::FileChooser* files = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;

  // UserManagerView
  void Changed(unsigned parts) override;
  void Close() override;

  // UserManagerDialogs
  bool RunUserForm(UserForm& form) override;
  bool RunGroupForm(GroupForm& form) override;
  bool RunFieldForm(FieldForm& form) override;
  bool RunAddressForm(AddressForm& form) override;
  std::optional<std::string> RunFind() override;

  // Parts, for tests and pictures.
  UserManager& manager() { return *manager_; }
  userdb::UserDb& database() { return db_; }
  console::QtMessageBoxes& messageBoxes() { return boxes_; }
  QAction* action(UserCommand command) const { return actions_[static_cast<int>(command)]; }
  QTableView* userGrid() const { return grid_; }
  QLineEdit* searchEdit() const { return search_; }
  QWidget* letterPanel() const { return letters_; }
  QTabWidget* notebook() const { return notebook_; }
  QTabWidget* adminNotebook() const { return adminNotebook_; }
  QListWidget* list(UserList list) const { return lists_[static_cast<int>(list)]; }
  QTableWidget* fieldGrid() const { return fieldGrid_; }
  QCheckBox* allowAdministrator() const { return allowAdmin_; }
  QRadioButton* ipButton(IpChoice choice) const { return address_.choices[static_cast<int>(choice)]; }
  ProgressForm* progressForm() const { return progress_; }
  NewUserForm* newUserForm() const { return userForm_; }
  NewGroupForm* newGroupForm() const { return groupForm_; }
  NewFieldForm* newFieldForm() const { return fieldForm_; }
  NewIpForm* newIpForm() const { return ipForm_; }
  FindForm* findForm() const { return findForm_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  QWidget* UserPanel();
  QWidget* GeneralPage();
  QWidget* CustomFieldsPage();
  QWidget* AdministratorPage();
  QWidget* AdminGroupsPage();
  QWidget* AdminAddressPage();
  void ShowCurrentUser();
  void ShowFields();
  void ShowAdministrator();
  void ShowCommands();

  console::QtMessageBoxes boxes_;
  ProgressForm* progress_;
  userdb::UserDb db_;
  NewUserForm* userForm_;
  NewGroupForm* groupForm_;
  NewFieldForm* fieldForm_;
  NewIpForm* ipForm_;
  FindForm* findForm_;
  std::unique_ptr<UserManager> manager_;
  bool firstShow_ = true;

  QAction* actions_[kUserCommandCount] = {};
  UserGridModel* gridModel_ = nullptr;
  QTableView* grid_ = nullptr;
  QLineEdit* search_ = nullptr;
  QWidget* letters_ = nullptr;
  QTabWidget* notebook_ = nullptr;
  QTabWidget* adminNotebook_ = nullptr;
  QListWidget* lists_[5] = {};
  QTableWidget* fieldGrid_ = nullptr;
  QCheckBox* allowAdmin_ = nullptr;
  AddressControls address_;
};

}  // namespace lark::admin
