// The Security Manager's main window: its widgets, its menu, the view of
// SecurityManager and the "IP Address" dialog it shows.
#include "admin/accessadmin/qt/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "admin/accessadmin/qt/folder_tree.h"
#include "admin/common/qt/list_pair.h"
#include "admin/common/qt/new_ip_form.h"
#include "admin/common/qt/progress_form.h"

namespace lark::admin {

namespace {

struct MenuItem {
  const char* caption;
  const char* name;
  SecurityCommand command;
};
// Each action is also stored in actions_ at its command's value, where ShowCommands finds it.
constexpr MenuItem kMenuItems[] = {
    {"Save All", "SaveAllItem", SecurityCommand::SaveAll},
    {"E&xit", "ExitItem", SecurityCommand::Exit},
};

// The notebook's designed size; the window keeps at least its height and
// its width plus 50 points for the folders.
constexpr QSize kNotebookSize(420, 340);
constexpr int kFolderMinWidth = 50;

// The two pairs of lists; a double click in a list moves its selection.
using SecurityPair = ListPairRoutes<SecurityList, SecurityMove>;
// Each table ties the pair's widget names to their SecurityList and SecurityMove values, in the
// order of kMoveRoutes.
constexpr SecurityPair kGroupLists{
    {{"Available Groups:", "AvailableGroupsLabel", "AvailableGroupsList"},
     {"Allow Access To:", "AllowedGroupsLabel", "AllowedGroupsList"},
     "GroupsAddButton",
     "GroupsRemoveButton",
     true},
    {SecurityList::AvailableGroups, SecurityList::AllowedGroups},
    {SecurityMove::GroupsAddButton, SecurityMove::AvailableGroupsList, SecurityMove::GroupsRemoveButton,
     SecurityMove::AllowedGroupsList}};
constexpr SecurityPair kUserLists{
    {{"Available Users:", "AvailableUsersLabel", "AvailableUsersList"},
     {"Allow Access To:", "AllowedUsersLabel", "AllowedUsersList"},
     "UsersAddButton",
     "UsersRemoveButton",
     true},
    {SecurityList::AvailableUsers, SecurityList::AllowedUsers},
    {SecurityMove::UsersAddButton, SecurityMove::AvailableUsersList, SecurityMove::UsersRemoveButton,
     SecurityMove::AllowedUsersList}};

QLabel* NewNotice(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setStyleSheet("color: #a00000");
  // Hidden until ShowNotice gives it text.
  label->setVisible(false);
  return label;
}

void ShowNotice(QLabel* label, const std::string& text) {
  label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // An empty notice hides the label, so it takes no room.
  label->setVisible(!text.empty());
}

QString Shown(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

// A caller-supplied boxes replaces the window's own message boxes; the database reports its
// progress through progress_.
SecurityWindow::SecurityWindow(SecurityManagerOptions options, console::MessageBoxes* boxes, QWidget* parent)
    : QMainWindow(parent), boxes_(this), progress_(new ProgressForm(this)), db_(progress_),
      ipForm_(new NewIpForm(this)) {
  setObjectName("Main");
  setWindowTitle("Security Manager");
  // The window serves both as the manager's view and as its address dialog.
  manager_ = std::make_unique<SecurityManager>(db_, *this, *this, boxes ? *boxes : boxes_, std::move(options));

  BuildMenus();
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->addWidget(FolderPanel(), 1);
  notebook_ = new QTabWidget(central);
  notebook_->setObjectName("Notebook");
  notebook_->addTab(SecurityPage(), "Security");
  notebook_->setFixedSize(kNotebookSize);
  layout->addWidget(notebook_, 0, Qt::AlignTop);
  setCentralWidget(central);

  // 420 + 260 by 340 + 60, that is 680 by 400, centred on the screen's available area.
  resize(kNotebookSize.width() + 260, kNotebookSize.height() + 60);
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());

  // Create runs only after every widget exists, since it sends Changed calls and selects the root.
  manager_->Create();
  // A full repaint, whatever parts Create's own calls covered.
  Changed(kAll);
}

SecurityWindow::~SecurityWindow() = default;

void SecurityWindow::BuildMenus() {
  QMenu* menu = menuBar()->addMenu("&File");
  for (const MenuItem& item : kMenuItems) {
    QAction* action = menu->addAction(item.caption);
    action->setObjectName(item.name);
    const SecurityCommand command = item.command;
    connect(action, &QAction::triggered, this, [this, command] { manager_->Command(command); });
    actions_[static_cast<int>(command)] = action;
  }
}

QWidget* SecurityWindow::FolderPanel() {
  auto* panel = new QWidget;
  panel->setMinimumWidth(kFolderMinWidth);
  drives_ = new QComboBox(panel);
  drives_->setObjectName("DriveList");
  drives_->setMinimumWidth(kFolderMinWidth);
  // Long folder paths do not widen the drive list past its minimum.
  drives_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // activated is emitted only for the operator's choice, not for the refill in Changed.
  connect(drives_, &QComboBox::activated, this, [this](int index) { manager_->DriveChosen(index); });
  tree_ = new FolderTree(panel);
  tree_->setMinimumWidth(kFolderMinWidth);
  connect(tree_, &FolderTree::folderSelected, this,
          [this](const std::string& path) { manager_->FolderSelected(path); });
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(drives_);
  layout->addWidget(tree_, 1);
  return panel;
}

QWidget* SecurityWindow::NamesPage(const ListPairRoutes<SecurityList, SecurityMove>& pair) {
  auto* page = new QWidget;
  BuildListPair(page, pair, this, *manager_, lists_);
  return page;
}

QWidget* SecurityWindow::AddressPage() {
  auto* page = new QWidget;
  address_ = BuildAddressPage(page, this, *manager_, SecurityList::Addresses);
  // Registered by hand so that list(SecurityList::Addresses) finds the address list like the other
  // lists.
  lists_[static_cast<int>(SecurityList::Addresses)] = address_.addresses;
  ipNotice_ = NewNotice(page, "IpActionNotice");
  droppedNotice_ = NewNotice(page, "DroppedAddressNotice");
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(address_.row, 1);
  layout->addWidget(ipNotice_);
  layout->addWidget(droppedNotice_);
  return page;
}

QWidget* SecurityWindow::SecurityPage() {
  auto* page = new QWidget;
  enforce_ = new QCheckBox("Enforce Security", page);
  enforce_->setObjectName("EnforceSecurity");
  connect(enforce_, &QCheckBox::clicked, this, [this](bool on) { manager_->SetEnforce(on); });
  inner_ = new QTabWidget(page);
  inner_->setObjectName("SecurityNotebook");
  inner_->addTab(NamesPage(kGroupLists), "Groups");
  inner_->addTab(NamesPage(kUserLists), "Users");
  inner_->addTab(AddressPage(), "IP Address");
  connect(inner_, &QTabWidget::currentChanged, this,
          [this](int page) { manager_->PageSelected(static_cast<admin::SecurityPage>(page)); });
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(enforce_);
  layout->addWidget(inner_, 1);
  return page;
}

// ---- The view

void SecurityWindow::Changed(unsigned parts) {
  // Calls that arrive before the widgets exist are dropped; the constructor's final Changed(kAll)
  // covers them.
  if (!manager_ || !tree_ || !notebook_) return;  // still being made
  if (parts & kDrives) {
    const QSignalBlocker block(drives_);
    drives_->clear();
    for (const std::string& drive : manager_->Drives()) drives_->addItem(Shown(drive));
    // A Drive of -1 leaves no entry chosen.
    drives_->setCurrentIndex(manager_->Drive());
  }
  if (parts & kFolder) {
    // The tree is rebuilt only for a new root or an empty tree, so opened branches survive a
    // change of folder on the same drive.
    if (shownRoot_ != manager_->Root() || tree_->topLevelItemCount() == 0) {
      shownRoot_ = manager_->Root();
      tree_->SetRoot(shownRoot_);
    }
    tree_->Show(manager_->Folder());
  }
  if (parts & kRule) ShowRule();
  if (parts & kUsers) {
    ShowNames(list(SecurityList::AvailableUsers), manager_->List(SecurityList::AvailableUsers));
    ShowNames(list(SecurityList::AllowedUsers), manager_->List(SecurityList::AllowedUsers));
  }
  // Blocked so that setting the tab does not call PageSelected, which could read the user lists.
  if (parts & kPage) {
    const QSignalBlocker block(inner_);
    inner_->setCurrentIndex(static_cast<int>(manager_->Page()));
  }
  if (parts & kCommands) ShowCommands();
}

void SecurityWindow::ShowRule() {
  {
    const QSignalBlocker block(enforce_);
    enforce_->setChecked(manager_->Enforce());
  }
  ShowNames(list(SecurityList::AvailableGroups), manager_->List(SecurityList::AvailableGroups));
  ShowNames(list(SecurityList::AllowedGroups), manager_->List(SecurityList::AllowedGroups));
  ShowAddressPage(address_, manager_->IpAction(), manager_->List(SecurityList::Addresses),
                  manager_->AddressesEnabled());
  ShowNotice(ipNotice_, manager_->IpActionNotice());
  ShowNotice(droppedNotice_, manager_->DroppedAddressNotice());
}

void SecurityWindow::ShowCommands() {
  for (const MenuItem& item : kMenuItems) action(item.command)->setEnabled(manager_->Enabled(item.command));
  const bool browsable = manager_->Browsable();
  drives_->setEnabled(browsable);
  tree_->setEnabled(browsable);
  // The whole notebook is disabled while the rule is not editable, the "Security" page included.
  notebook_->setEnabled(manager_->Editable());
  // The rule is shown again because AddressesEnabled depends on whether a routine with progress is
  // running.
  ShowRule();
}

void SecurityWindow::Close() { close(); }

void SecurityWindow::closeEvent(QCloseEvent* event) {
  // Both the close box and Exit (through Close) come here, so a marked rule is stored on any
  // close.
  if (manager_->CloseRequested()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool SecurityWindow::RunAddressForm(AddressForm& form) { return ipForm_->RunAddressForm(form); }

}  // namespace lark::admin
