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
#include "admin/common/qt/name_list_widget.h"
#include "admin/common/qt/new_ip_form.h"
#include "admin/common/qt/progress_form.h"

namespace lark::admin {

// A pair of lists with their labels and move buttons; a double click in a
// list moves its selected items.
struct NameSide {
  const char* caption;
  const char* labelName;
  const char* name;
  SecurityList list;
  SecurityMove sender;
};
struct NamePairLayout {
  NameSide left;
  NameSide right;
  const char* addName;
  SecurityMove add;
  const char* removeName;
  SecurityMove remove;
};

namespace {

struct MenuItem {
  const char* caption;
  const char* name;
  SecurityCommand command;
};
constexpr MenuItem kMenuItems[] = {
    {"Save All", "SaveAllItem", SecurityCommand::SaveAll},
    {"E&xit", "ExitItem", SecurityCommand::Exit},
};

// The notebook's designed size; the window keeps at least its height and
// its width plus 50 points for the folders.
constexpr QSize kNotebookSize(420, 340);
constexpr int kFolderMinWidth = 50;

constexpr NamePairLayout kGroupLists{
    {"Available Groups:", "AvailableGroupsLabel", "AvailableGroupsList", SecurityList::AvailableGroups,
     SecurityMove::AvailableGroupsList},
    {"Allow Access To:", "AllowedGroupsLabel", "AllowedGroupsList", SecurityList::AllowedGroups,
     SecurityMove::AllowedGroupsList},
    "GroupsAddButton", SecurityMove::GroupsAddButton, "GroupsRemoveButton", SecurityMove::GroupsRemoveButton};
constexpr NamePairLayout kUserLists{
    {"Available Users:", "AvailableUsersLabel", "AvailableUsersList", SecurityList::AvailableUsers,
     SecurityMove::AvailableUsersList},
    {"Allow Access To:", "AllowedUsersLabel", "AllowedUsersList", SecurityList::AllowedUsers,
     SecurityMove::AllowedUsersList},
    "UsersAddButton", SecurityMove::UsersAddButton, "UsersRemoveButton", SecurityMove::UsersRemoveButton};

constexpr const char* kIpCaptions[] = {"Ignore IP Addresses", "Allow Only These", "Deny These"};
constexpr const char* kIpNames[] = {"IgnoreButton", "AllowOnlyButton", "DenyButton"};

QLabel* NewLabel(QWidget* parent, const char* text, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

QLabel* NewNotice(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setStyleSheet("color: #a00000");
  label->setVisible(false);
  return label;
}

void ShowNotice(QLabel* label, const std::string& text) {
  label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  label->setVisible(!text.empty());
}

QString Shown(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

SecurityWindow::SecurityWindow(SecurityManagerOptions options, console::MessageBoxes* boxes, QWidget* parent)
    : QMainWindow(parent), boxes_(this), progress_(new ProgressForm(this)), db_(progress_),
      ipForm_(new NewIpForm(this)) {
  setObjectName("Main");
  setWindowTitle("Security Manager");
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

  resize(kNotebookSize.width() + 260, kNotebookSize.height() + 60);
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());

  manager_->Create();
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
  drives_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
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

QListWidget* SecurityWindow::NewList(QWidget* parent, const char* name, SecurityList list) {
  QListWidget* widget = NewNameList(parent, name);
  lists_[static_cast<int>(list)] = widget;
  connect(widget, &QListWidget::itemSelectionChanged, this, [this, widget, list] {
    const auto rows = SelectedRows(widget);
    manager_->SelectItems(list, rows);
  });
  return widget;
}

QPushButton* SecurityWindow::MoveButton(QWidget* parent, const char* caption, const char* name,
                                        SecurityMove sender) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  connect(button, &QPushButton::clicked, this, [this, sender] { manager_->Move(sender); });
  return button;
}

QWidget* SecurityWindow::NamesPage(const NamePairLayout& pair) {
  auto* page = new QWidget;
  QListWidget* left = NewList(page, pair.left.name, pair.left.list);
  QListWidget* right = NewList(page, pair.right.name, pair.right.list);
  for (const auto& [widget, sender] : {std::pair{left, pair.left.sender}, std::pair{right, pair.right.sender}}) {
    connect(widget, &QListWidget::itemDoubleClicked, this, [this, sender = sender] { manager_->Move(sender); });
  }
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  buttons->addWidget(MoveButton(page, "Add >>", pair.addName, pair.add));
  buttons->addWidget(MoveButton(page, "<< Remove", pair.removeName, pair.remove));
  buttons->addStretch();
  auto* grid = new QGridLayout(page);
  grid->addWidget(NewLabel(page, pair.left.caption, pair.left.labelName), 0, 0);
  grid->addWidget(NewLabel(page, pair.right.caption, pair.right.labelName), 0, 2);
  grid->addWidget(left, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(right, 1, 2);
  return page;
}

QWidget* SecurityWindow::AddressPage() {
  auto* page = new QWidget;
  auto* radios = new QVBoxLayout;
  for (int i = 0; i < 3; ++i) {
    ipButtons_[i] = new QRadioButton(kIpCaptions[i], page);
    ipButtons_[i]->setObjectName(kIpNames[i]);
    radios->addWidget(ipButtons_[i]);
    connect(ipButtons_[i], &QRadioButton::clicked, this,
            [this, i] { manager_->SetIpAction(static_cast<IpChoice>(i)); });
  }
  radios->addStretch();
  QListWidget* addresses = NewList(page, "IPList", SecurityList::Addresses);
  addAddress_ = new QPushButton("Add...", page);
  addAddress_->setObjectName("AddIPButton");
  removeAddress_ = new QPushButton("Remove...", page);
  removeAddress_->setObjectName("RemoveIPButton");
  connect(addAddress_, &QPushButton::clicked, this, [this] { manager_->AddAddress(); });
  connect(removeAddress_, &QPushButton::clicked, this, [this] { manager_->RemoveAddress(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(addAddress_);
  buttons->addWidget(removeAddress_);
  auto* right = new QVBoxLayout;
  right->addWidget(NewLabel(page, "IP Addresses", "IPLabel"));
  right->addWidget(addresses, 1);
  right->addLayout(buttons);
  auto* row = new QHBoxLayout;
  row->addLayout(radios);
  row->addLayout(right, 1);
  ipNotice_ = NewNotice(page, "IpActionNotice");
  droppedNotice_ = NewNotice(page, "DroppedAddressNotice");
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(row, 1);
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
  if (!manager_ || !tree_ || !notebook_) return;  // still being made
  if (parts & kDrives) {
    const QSignalBlocker block(drives_);
    drives_->clear();
    for (const std::string& drive : manager_->Drives()) drives_->addItem(Shown(drive));
    drives_->setCurrentIndex(manager_->Drive());
  }
  if (parts & kFolder) {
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
  // With no choice checked the buttons leave their exclusive group for a
  // moment, so that none shows checked.
  const auto choice = manager_->IpAction();
  for (QRadioButton* button : ipButtons_) {
    const QSignalBlocker block(button);
    button->setAutoExclusive(false);
    button->setChecked(choice && button == ipButton(*choice));
    button->setAutoExclusive(true);
  }
  ShowNames(list(SecurityList::AvailableGroups), manager_->List(SecurityList::AvailableGroups));
  ShowNames(list(SecurityList::AllowedGroups), manager_->List(SecurityList::AllowedGroups));
  ShowNames(list(SecurityList::Addresses), manager_->List(SecurityList::Addresses));
  const bool addresses = manager_->AddressesEnabled();
  list(SecurityList::Addresses)->setEnabled(addresses);
  addAddress_->setEnabled(addresses);
  removeAddress_->setEnabled(addresses);
  ShowNotice(ipNotice_, manager_->IpActionNotice());
  ShowNotice(droppedNotice_, manager_->DroppedAddressNotice());
}

void SecurityWindow::ShowCommands() {
  for (const MenuItem& item : kMenuItems) action(item.command)->setEnabled(manager_->Enabled(item.command));
  const bool browsable = manager_->Browsable();
  drives_->setEnabled(browsable);
  tree_->setEnabled(browsable);
  notebook_->setEnabled(manager_->Editable());
  ShowRule();
}

void SecurityWindow::Close() { close(); }

void SecurityWindow::closeEvent(QCloseEvent* event) {
  if (manager_->CloseRequested()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool SecurityWindow::RunAddressForm(AddressForm& form) { return ipForm_->RunAddressForm(form); }

}  // namespace lark::admin
