// The User Manager's main window: its widgets, menus, the view of
// UserManager and the dialogs it shows.
#include "admin/useradmin/qt/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "admin/common/qt/new_ip_form.h"
#include "admin/common/qt/progress_form.h"
#include "admin/common/qt/upper_case_validator.h"
#include "admin/useradmin/qt/find_form.h"
#include "admin/useradmin/qt/new_field_form.h"
#include "admin/useradmin/qt/new_group_form.h"
#include "admin/useradmin/qt/new_user_form.h"
#include "admin/useradmin/qt/user_grid_model.h"
#include "console/qt/qt_text.h"

namespace lark::admin {

namespace {

using console::FromQ;
using console::ToQ;

// The menus, in order.
struct MenuItem {
  // Items whose menu title matches the item before them land in the same menu.
  const char* menu;
  const char* caption;
  const char* name;
  UserCommand command;
};
// BuildMenus opens a new menu each time the title changes, so the items of one menu must stay
// adjacent here; ShowCommands walks the same table to enable or disable every action.
constexpr MenuItem kMenuItems[] = {
    {"&File", "&Save All", "SaveAllItem", UserCommand::SaveAll},
    {"&File", "Open...", "OpenItem", UserCommand::Open},
    {"&File", "E&xit", "ExitItem", UserCommand::Exit},
    {"&User", "&New User...", "NewUserItem", UserCommand::NewUser},
    {"&User", "&Delete User...", "DeleteUserItem", UserCommand::DeleteUser},
    {"&User", "&Change Password...", "ChangePasswordItem", UserCommand::ChangePassword},
    {"&User", "&Find...", "FindItem", UserCommand::Find},
    {"&Group", "&New Group...", "NewGroupItem", UserCommand::NewGroup},
    {"&Group", "&Delete Group...", "DeleteGroupItem", UserCommand::DeleteGroup},
    {"&Custom Fields", "&New Custom Field...", "NewFieldItem", UserCommand::NewField},
    {"&Custom Fields", "&Edit Custom Field...", "EditFieldItem", UserCommand::EditField},
    {"&Custom Fields", "&Delete Custom Field...", "DeleteFieldItem", UserCommand::DeleteField},
};

// Tab indexes are cast straight to UserPage in both directions, so this order must match the
// UserPage values.
constexpr const char* kPageNames[] = {"General", "Custom Fields", "Administrator"};
// The tab index of the Administrator page, compared against tab bar clicks.
constexpr int kAdministratorPage = static_cast<int>(UserPage::Administrator);
// The notebook's designed size; the window keeps at least it, plus 50
// points of width for the grid.
constexpr QSize kNotebookSize(400, 300);
// Both the user panel and the grid get this minimum, so the window can shrink the grid to 50 but
// no further.
constexpr int kGridMinWidth = 50;

// The two pairs of lists: on the General page a double click in a list
// moves, on the Administrator page a single one.
using UserPair = ListPairRoutes<UserList, MoveSender>;
// Both pairs are built into lists_, where list() finds them by UserList; the senders tell the
// manager which button or list asked for a move.
constexpr UserPair kGeneralLists{
    {{"Not Member Of:", "NotMemberLabel", "NotMemberList"}, {"Member Of:", "MemberLabel", "MemberList"}, "AddButton",
     "RemoveButton", true},
    {UserList::NotMemberOf, UserList::MemberOf},
    {MoveSender::AddButton, MoveSender::NotMemberOfList, MoveSender::RemoveButton, MoveSender::MemberOfList}};
constexpr UserPair kAdminLists{
    {{"Available Groups:", "AvailableLabel", "AvailableList"},
     {"Allow Access To:", "AllowedLabel", "AllowedList"},
     "AdminAddButton",
     "AdminRemoveButton",
     false},
    {UserList::AvailableGroups, UserList::AllowAccessTo},
    {MoveSender::AdminAddButton, MoveSender::AvailableGroupsList, MoveSender::AdminRemoveButton,
     MoveSender::AllowAccessToList}};

// The user grid: its one column as wide as the grid less 10.
class UserGrid : public QTableView {
 public:
  using QTableView::QTableView;

 protected:
  // The single column follows the view's width after every resize: a grid 200 wide gets a column
  // of 190, and std::max keeps it at 0 when the grid is narrower than 10.
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    setColumnWidth(0, std::max(width() - 10, 0));
  }
};

// Makes a label with an object name so tests can find it.
QLabel* NewLabel(QWidget* parent, const char* text, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

// Members are made in header order: progress_ comes before db_, which is given it, and every form
// exists before manager_ is made in the body.
MainWindow::MainWindow(UserManagerOptions options, console::MessageBoxes* boxes, console::FileChooser* files,
                       QWidget* parent)
    : QMainWindow(parent),
      boxes_(this),
      progress_(new ProgressForm(this)),
      db_(progress_),
      userForm_(new NewUserForm(this)),
      groupForm_(new NewGroupForm(this)),
      fieldForm_(new NewFieldForm(this)),
      ipForm_(new NewIpForm(this)),
      findForm_(new FindForm(this)) {
  setObjectName("Main");
  setWindowTitle("Users and Groups");
  // The Qt boxes' file dialog is set up even when `files` replaces it, since boxes_ is also the
  // fallback chooser.
  boxes_.SetFileDialog("Open", "Larkspire User List (tables.sqlite)");
  // The manager exists before any widget is built, because UserPanel, BuildListPair and the signal
  // lambdas all reach it; when `boxes` or `files` is null, boxes_ answers for it.
  manager_ = std::make_unique<UserManager>(db_, *this, *this, boxes ? *boxes : boxes_, files ? *files : boxes_,
                                           std::move(options));

  // The menus fill actions_, which ShowCommands later reads for each command.
  BuildMenus();
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  // The user panel takes all spare width; the notebook has stretch 0 and a fixed size.
  layout->addWidget(UserPanel(), 1);
  notebook_ = new QTabWidget(central);
  notebook_->setObjectName("Notebook");
  notebook_->addTab(GeneralPage(), kPageNames[0]);
  notebook_->addTab(CustomFieldsPage(), kPageNames[1]);
  notebook_->addTab(AdministratorPage(), kPageNames[2]);
  // The notebook never resizes, so window growth only widens the user panel and its grid.
  notebook_->setFixedSize(kNotebookSize);
  layout->addWidget(notebook_, 0, Qt::AlignTop);
  setCentralWidget(central);
  // Changed blocks the notebook's signals when it switches pages itself, so only the operator's
  // page changes reach PageSelected.
  connect(notebook_, &QTabWidget::currentChanged, this,
          [this](int page) { manager_->PageSelected(static_cast<UserPage>(page)); });
  // tabBarClicked fires before the current index changes, so this passes only a click on the
  // Administrator tab while it is already showing; a click arriving from another page sees the old
  // index and is left to currentChanged.
  connect(notebook_, &QTabWidget::tabBarClicked, this, [this](int page) {
    if (page == kAdministratorPage && notebook_->currentIndex() == kAdministratorPage)
      manager_->AdministratorTabClicked();
  });

  // With the 400 by 300 notebook this gives a 660 by 380 window.
  resize(kNotebookSize.width() + 260, kNotebookSize.height() + 80);
  // Centres the window on the screen's available area; screen() may be null, in which case the
  // window stays where Qt puts it.
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());

  // Changed ignores calls until manager_ and grid_ both exist; from here on they do, so
  // Changed(kAll) draws the whole view once after Create.
  manager_->Create();
  Changed(kAll);
}

MainWindow::~MainWindow() = default;

// Consecutive items whose menu title matches the current one are added to the same menu; a new
// title starts a new menu.
void MainWindow::BuildMenus() {
  QMenu* menu = nullptr;
  QString title;
  for (const MenuItem& item : kMenuItems) {
    if (title != item.menu) {
      title = item.menu;
      menu = menuBar()->addMenu(title);
    }
    QAction* action = menu->addAction(item.caption);
    action->setObjectName(item.name);
    const UserCommand command = item.command;
    // The command is copied into the lambda, since `item` is only a loop reference.
    connect(action, &QAction::triggered, this, [this, command] { manager_->Command(command); });
    // actions_ is indexed by the command's value, which is how action() and ShowCommands find each
    // menu item again.
    actions_[static_cast<int>(command)] = action;
  }
}

QWidget* MainWindow::UserPanel() {
  auto* panel = new QWidget;
  panel->setMinimumWidth(kGridMinWidth);
  auto* searchRow = new QHBoxLayout;
  search_ = new QLineEdit(panel);
  search_->setObjectName("SearchEdit");
  search_->setValidator(new UpperCaseValidator(search_));
  search_->setMinimumWidth(0);
  searchRow->addWidget(NewLabel(panel, "Search:", "SearchLabel"));
  searchRow->addWidget(search_, 1);
  // textEdited fires only for the operator's typing, not for setText, so text the program sets
  // never feeds back into Search.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { manager_->Search(FromQ(text)); });

  // The letter panel, kept hidden as the window was designed.
  letters_ = new QWidget(panel);
  letters_->setObjectName("LetterPanel");
  auto* letterGrid = new QGridLayout(letters_);
  // The 26 letters fill a 9-column grid row by row: 'J' (9) lands at row 1, column 0, and 'Z' (25)
  // at row 2, column 7, which leaves row 2, column 8 free for Find.
  for (char c = 'A'; c <= 'Z'; ++c) {
    auto* button = new QPushButton(QString(QChar(c)), letters_);
    button->setObjectName(QString("Letter") + QChar(c));
    letterGrid->addWidget(button, (c - 'A') / 9, (c - 'A') % 9);
    // Each letter button searches for the one-letter string made from its own character, which the
    // lambda captures by value.
    connect(button, &QPushButton::clicked, this, [this, c] { manager_->Search(std::string(1, c)); });
  }
  auto* find = new QPushButton("Find", letters_);
  find->setObjectName("FindButton");
  letterGrid->addWidget(find, 2, 8);
  connect(find, &QPushButton::clicked, this, [this] { manager_->Command(UserCommand::Find); });
  // Hidden, the panel is still enabled and disabled by ShowCommands along with the grid.
  letters_->setVisible(false);

  // The model reads the manager's user list, so it must be built after manager_.
  gridModel_ = new UserGridModel(manager_->Users(), this);
  grid_ = new UserGrid(panel);
  grid_->setObjectName("UserGrid");
  grid_->setModel(gridModel_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setVisible(false);
  grid_->verticalHeader()->setDefaultSectionSize(20);
  grid_->setColumnWidth(0, 150);
  grid_->setMinimumWidth(kGridMinWidth);
  // An invalid current index is reported as row -1; ShowCurrentUser and Changed block this model's
  // signals while they move the selection themselves.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { manager_->UserRowChanged(current.isValid() ? current.row() : -1); });

  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(searchRow);
  layout->addWidget(letters_);
  layout->addWidget(grid_, 1);
  return panel;
}

QWidget* MainWindow::GeneralPage() {
  auto* page = new QWidget;
  auto* group = new QGroupBox("Groups", page);
  group->setObjectName("GroupsBox");
  // lists_ is passed in so the pair's two lists are stored where list() looks them up.
  BuildListPair(group, kGeneralLists, this, *manager_, lists_);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  return page;
}

QWidget* MainWindow::CustomFieldsPage() {
  auto* page = new QWidget;
  // Two columns: the field's name, which is read-only, and its value, which can be edited.
  fieldGrid_ = new QTableWidget(0, 2, page);
  fieldGrid_->setObjectName("FieldGrid");
  fieldGrid_->horizontalHeader()->setVisible(false);
  fieldGrid_->verticalHeader()->setVisible(false);
  fieldGrid_->verticalHeader()->setDefaultSectionSize(20);
  fieldGrid_->setColumnWidth(0, 100);
  fieldGrid_->horizontalHeader()->setStretchLastSection(true);
  fieldGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Only column 1 holds editable values; ShowFields blocks this table's signals, so just the
  // operator's edits reach EditValue.
  connect(fieldGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 1) manager_->EditValue(item->row(), FromQ(item->text()));
  });
  // The lambda keeps only the first argument, the new current row.
  connect(fieldGrid_, &QTableWidget::currentCellChanged, this,
          [this](int row) { manager_->SelectFieldRow(row); });
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(fieldGrid_);
  return page;
}

QWidget* MainWindow::AdministratorPage() {
  auto* page = new QWidget;
  allowAdmin_ = new QCheckBox("Allow Administrator", page);
  allowAdmin_->setObjectName("AllowAdministrator");
  // clicked, unlike toggled, is not raised by setChecked, so only the operator's clicks reach the
  // manager.
  connect(allowAdmin_, &QCheckBox::clicked, this, [this](bool on) { manager_->SetAllowAdministrator(on); });
  adminNotebook_ = new QTabWidget(page);
  adminNotebook_->setObjectName("AdminNotebook");
  adminNotebook_->addTab(AdminGroupsPage(), "Groups");
  adminNotebook_->addTab(AdminAddressPage(), "IP Address");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(allowAdmin_);
  layout->addWidget(adminNotebook_, 1);
  return page;
}

QWidget* MainWindow::AdminGroupsPage() {
  auto* page = new QWidget;
  BuildListPair(page, kAdminLists, this, *manager_, lists_);
  return page;
}

QWidget* MainWindow::AdminAddressPage() {
  auto* page = new QWidget;
  // The address list is filed under UserList::Addresses so list() can return it like the other
  // lists.
  address_ = BuildAddressPage(page, this, *manager_, UserList::Addresses);
  lists_[static_cast<int>(UserList::Addresses)] = address_.addresses;
  page->setLayout(address_.row);
  return page;
}

// ---- The view

void MainWindow::Changed(unsigned parts) {
  // Calls arriving while the window is still being made are dropped; the constructor ends with
  // Changed(kAll) to catch up.
  if (!manager_ || !grid_) return;  // still being made
  if (parts & kUsers) {
    // Reloading the model resets the grid's selection; blocking the selection model keeps that
    // reset from reaching UserRowChanged.
    const QSignalBlocker block(grid_->selectionModel());
    gridModel_->Reload();
  }
  // The current row is shown again after a reload, since the reload has cleared the selection.
  if (parts & (kUsers | kCurrentUser)) ShowCurrentUser();
  if (parts & kGroups) {
    // Only the General lists are filled here; the Administrator lists follow kAdministrator or
    // kCommands.
    ShowNames(list(UserList::NotMemberOf), manager_->List(UserList::NotMemberOf));
    ShowNames(list(UserList::MemberOf), manager_->List(UserList::MemberOf));
  }
  if (parts & kFields) ShowFields();
  if (parts & kAdministrator) ShowAdministrator();
  if (parts & kPage) {
    // Blocked so that setting the page here does not come back to the manager as PageSelected.
    const QSignalBlocker block(notebook_);
    notebook_->setCurrentIndex(static_cast<int>(manager_->Page()));
  }
  // ShowCommands also repaints the Administrator page.
  if (parts & kCommands) ShowCommands();
}

// The selection follows the manager's current row, with signals blocked so that UserRowChanged is
// not echoed back; a row of -1 clears the selection.
void MainWindow::ShowCurrentUser() {
  const QSignalBlocker block(grid_->selectionModel());
  const int row = manager_->CurrentRow();
  if (row < 0) {
    grid_->selectionModel()->clear();
    return;
  }
  const QModelIndex index = gridModel_->index(row, 0);
  // A current row of 3 makes the fourth row current and selects it whole, clearing any other
  // selection.
  grid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid_->scrollTo(index);
}

void MainWindow::ShowFields() {
  // Blocking the table keeps setItem from raising itemChanged and writing the shown values back
  // through EditValue.
  const QSignalBlocker block(fieldGrid_);
  const auto& rows = manager_->FieldRows();
  fieldGrid_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // Each refresh builds new items, and setItem deletes the item it replaces; name cells lose the
    // editable flag.
    auto* name = new QTableWidgetItem(ToQ(rows[static_cast<std::size_t>(r)].name));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    fieldGrid_->setItem(r, 0, name);
    fieldGrid_->setItem(r, 1, new QTableWidgetItem(ToQ(rows[static_cast<std::size_t>(r)].text)));
  }
  // The value cell of the selected row becomes current, still under the block; with no selected
  // row (-1) the current cell is left as it was.
  if (manager_->FieldRowSelected() >= 0) fieldGrid_->setCurrentCell(manager_->FieldRowSelected(), 1);
}

void MainWindow::ShowAdministrator() {
  {
    // The block keeps this from reaching SetAllowAdministrator.
    const QSignalBlocker block(allowAdmin_);
    allowAdmin_->setChecked(manager_->AllowAdministrator());
  }
  ShowNames(list(UserList::AvailableGroups), manager_->List(UserList::AvailableGroups));
  ShowNames(list(UserList::AllowAccessTo), manager_->List(UserList::AllowAccessTo));
  // The address page's choice, list and enabled state are all taken from the manager on every
  // refresh.
  ShowAddressPage(address_, manager_->IpAction(), manager_->List(UserList::Addresses), manager_->AddressesEnabled());
}

void MainWindow::ShowCommands() {
  // Each command in the table is enabled as the manager says.
  for (const MenuItem& item : kMenuItems) action(item.command)->setEnabled(manager_->Enabled(item.command));
  const bool editable = manager_->Editable();
  search_->setEnabled(editable);
  letters_->setEnabled(editable);
  grid_->setEnabled(editable);
  // When not editable, the search line, letters, grid and whole notebook are disabled together;
  // the menus follow Enabled alone.
  notebook_->setEnabled(editable);
  // Repainting the Administrator page here means a kCommands change refreshes it even without
  // kAdministrator.
  ShowAdministrator();
}

// close() goes through closeEvent, so CloseRequested still decides whether the window shuts.
void MainWindow::Close() { close(); }

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // firstShow_ makes FirstShow run only once, even if the window is hidden and shown again.
  if (!firstShow_) return;
  firstShow_ = false;
  manager_->FirstShow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open when the manager refuses to close.
  if (manager_->CloseRequested()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---- The dialogs

bool MainWindow::RunUserForm(UserForm& form) { return userForm_->Run(form); }
// Each form is made once in the constructor and reused; Run points it at the given model form and
// blocks until it closes.
bool MainWindow::RunGroupForm(GroupForm& form) { return groupForm_->Run(form); }
bool MainWindow::RunFieldForm(FieldForm& form) { return fieldForm_->Run(form); }
// The address form is delegated to the shared IP dialog.
bool MainWindow::RunAddressForm(AddressForm& form) { return ipForm_->RunAddressForm(form); }
// Returns the find dialog's text, or nullopt when it is cancelled.
std::optional<std::string> MainWindow::RunFind() { return findForm_->Run(); }

}  // namespace lark::admin
