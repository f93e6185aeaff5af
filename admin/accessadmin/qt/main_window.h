// The Security Manager's main window "Security Manager" (TMain): the drive
// list and the folder tree at the left, the notebook with the page
// "Security" ("Enforce Security" and the inner pages "Groups", "Users" and
// "IP Address") at the right, and the menu "&File", over the GUI-free
// SecurityManager. It is the manager's view and its "IP Address" dialog,
// owns the user database module and the progress window, and opens the
// database as it is made.
#pragma once

#include <QMainWindow>
#include <memory>

#include "admin/accessadmin/model/security_manager.h"
#include "admin/common/qt/address_page.h"
#include "admin/common/qt/list_pair.h"
#include "console/qt/qt_message_boxes.h"
#include "userdb/user_routines.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace lark::admin {

class FolderTree;
class NewIpForm;
class ProgressForm;

class SecurityWindow : public QMainWindow, public SecurityManagerView, public AddressDialog {
  Q_OBJECT
 public:
  // The operator's answers come from Qt's message boxes unless `boxes`
  // stands in for them (tests, pictures).
  explicit SecurityWindow(SecurityManagerOptions options, console::MessageBoxes* boxes = nullptr,
                          QWidget* parent = nullptr);
  ~SecurityWindow() override;

  // SecurityManagerView
  void Changed(unsigned parts) override;
  void Close() override;
  // AddressDialog
  bool RunAddressForm(AddressForm& form) override;

  // Parts, for tests and pictures.
  SecurityManager& manager() { return *manager_; }
  userdb::UserDb& database() { return db_; }
  QAction* action(SecurityCommand command) const { return actions_[static_cast<int>(command)]; }
  QComboBox* driveList() const { return drives_; }
  FolderTree* folderTree() const { return tree_; }
  QTabWidget* notebook() const { return notebook_; }
  QTabWidget* securityNotebook() const { return inner_; }
  QCheckBox* enforceSecurity() const { return enforce_; }
  QListWidget* list(SecurityList list) const { return lists_[static_cast<int>(list)]; }
  QRadioButton* ipButton(IpChoice choice) const { return address_.choices[static_cast<int>(choice)]; }
  QLabel* ipActionNotice() const { return ipNotice_; }
  QLabel* droppedAddressNotice() const { return droppedNotice_; }
  ProgressForm* progressForm() const { return progress_; }
  NewIpForm* newIpForm() const { return ipForm_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  QWidget* FolderPanel();
  QWidget* SecurityPage();
  QWidget* NamesPage(const ListPairRoutes<SecurityList, SecurityMove>& pair);
  QWidget* AddressPage();
  void ShowRule();
  void ShowCommands();

  console::QtMessageBoxes boxes_;
  ProgressForm* progress_;
  userdb::UserDb db_;
  NewIpForm* ipForm_;
  std::unique_ptr<SecurityManager> manager_;

  QAction* actions_[kSecurityCommandCount] = {};
  QComboBox* drives_ = nullptr;
  FolderTree* tree_ = nullptr;
  QTabWidget* notebook_ = nullptr;
  QTabWidget* inner_ = nullptr;
  QCheckBox* enforce_ = nullptr;
  QListWidget* lists_[5] = {};
  AddressControls address_;
  QLabel* ipNotice_ = nullptr;
  QLabel* droppedNotice_ = nullptr;
  std::string shownRoot_;
};

}  // namespace lark::admin
