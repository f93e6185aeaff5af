// The settings dialog's widgets and their binding to SettingsModel.
#include "console/qt/settings_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/qt/qt_text.h"

namespace lark::console {
namespace {

// Makes a spin box bound live to a model field: its range is the field's min and max, and every
// value change is written straight into the field through Set. The lambda keeps a reference to the
// field, so the field has to outlive the spin box. Here that field is a member of model_.
QSpinBox* NewSpin(QWidget* parent, const char* name, NumberField& field) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(field.min, field.max);
  QObject::connect(spin, &QSpinBox::valueChanged, spin, [&field](int v) { field.Set(v); });
  return spin;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

}  // namespace

// Builds the pages in tab order. Each ListPage call stores its table in grids_ under that list's
// index. OK only accepts, and accepting reaches the overridden done(), where the settings are
// saved.
SettingsForm::SettingsForm(SettingsModel& model, PairEditor& editor, MessageBoxes& boxes,
                           FolderChooser& folders, FileChooser& files, QWidget* parent)
    : QDialog(parent), model_(model), editor_(editor), boxes_(boxes), folders_(folders), files_(files) {
  setObjectName("SettingsForm");
  setWindowTitle("Settings");

  notebook_ = new QTabWidget(this);
  notebook_->setObjectName("Notebook");
  notebook_->addTab(NetworkPage(), "Network");
  notebook_->addTab(DirectoriesPage(), "Directories");
  notebook_->addTab(ListPage(List::Includes, "Include", "Token", "Replace"), "Includes");
  notebook_->addTab(ListPage(List::Aliases, "Alias", "Alias", "Replace"), "Aliases");
  notebook_->addTab(ListPage(List::MimeTypes, "Mime", "Mime Type", "Extension"), "Mime Types");
  notebook_->addTab(LogPage(), "Log");
  // Each construction starts on the Network page.
  notebook_->setCurrentIndex(0);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notebook_);
  layout->addLayout(buttons);
  resize(480, 330);
}

QWidget* SettingsForm::NetworkPage() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  address_ = NewEdit(page, "AddressEdit");
  port_ = NewEdit(page, "PortEdit");
  sockets_ = NewSpin(page, "SocketsEdit", model_.maxSockets);
  backlog_ = NewSpin(page, "BacklogEdit", model_.backlog);
  delay_ = NewSpin(page, "DelayEdit", model_.busyDelay);
  ignoreClose_ = NewCheck(page, "IgnoreClose", "Ignore Close");
  form->addRow("IP Address", address_);
  form->addRow("Port", port_);
  form->addRow("Max Sockets", sockets_);
  form->addRow("Backlog", backlog_);
  form->addRow("Busy Delay", delay_);
  form->addRow(ignoreClose_);
  // Kept for the settings they hold; not shown.
  form->setRowVisible(delay_, false);
  form->setRowVisible(ignoreClose_, false);
  return page;
}

QWidget* SettingsForm::DirectoriesPage() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  // Index i is used as a Folder here, in Fill and in Pull, so these two arrays and folderEdits_
  // follow the order of that cast.
  static constexpr const char* kEdits[] = {"HomeDir", "TempDir", "MapsDir", "LogsDir"};
  static constexpr const char* kLabels[] = {"Home", "Temp", "Maps", "Logs"};
  for (int i = 0; i < 4; ++i) {
    folderEdits_[i] = NewEdit(page, kEdits[i]);
    auto* browse = new QPushButton("...", page);
    // Gives the buttons the names Browse1 to Browse4.
    browse->setObjectName(QString("Browse%1").arg(i + 1));
    browse->setFixedWidth(32);
    // Captures i by value, so each button browses only its own folder.
    connect(browse, &QPushButton::clicked, this, [this, i] { Browse(static_cast<Folder>(i)); });
    auto* row = new QHBoxLayout;
    row->addWidget(folderEdits_[i]);
    row->addWidget(browse);
    form->addRow(kLabels[i], row);
  }
  useDefaultDoc_ = NewCheck(page, "DefaultDocCheckbox", "Send Default Document");
  defaultDoc_ = NewEdit(page, "DefaultDoc");
  browseDefaultDoc_ = new QPushButton("Browse...", page);
  browseDefaultDoc_->setObjectName("BrowseDefaultDoc");
  // Toggling the check box enables or disables both the document edit and its Browse button.
  connect(useDefaultDoc_, &QCheckBox::toggled, this, &SettingsForm::EnableDefaultDoc);
  connect(browseDefaultDoc_, &QPushButton::clicked, this, &SettingsForm::BrowseDefaultDoc);
  form->addRow(useDefaultDoc_);
  auto* row = new QHBoxLayout;
  row->addWidget(defaultDoc_);
  row->addWidget(browseDefaultDoc_);
  form->addRow(row);
  return page;
}

// Each list page shows one read-only table with one row selectable at a time. Edit, Add and Delete
// change the model, never the table. FillGrid then rebuilds the table from the model's entries.
QWidget* SettingsForm::ListPage(List list, const char* prefix, const char* firstHeading,
                                const char* secondHeading) {
  auto* page = new QWidget;
  auto* grid = new QTableWidget(0, 2, page);
  grid->setObjectName(QString(prefix) + "List");
  grid->setHorizontalHeaderLabels({firstHeading, secondHeading});
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->setVisible(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  grids_[static_cast<int>(list)] = grid;

  // Object names join the prefix and the suffix, for example "Include" and "Edit" make
  // "IncludeEdit".
  auto button = [&](const char* caption, const char* suffix) {
    auto* b = new QPushButton(caption, page);
    b->setObjectName(QString(prefix) + suffix);
    return b;
  };
  QPushButton* edit = button("&Edit ...", "Edit");
  QPushButton* add = button("&Add ...", "Add");
  QPushButton* del = button("&Delete", "Delete");
  // Shared by the Edit button and a double click. Qt drops the clicked row and column, and the row
  // comes from SelectedRow instead.
  auto doEdit = [this, list] {
    // With no current row, SelectedRow answers the entry count, one past the last entry. For
    // example, 3 entries give 3.
    model_.EditEntry(list, static_cast<std::size_t>(SelectedRow(list)), editor_);
    FillGrid(list);
  };
  connect(edit, &QPushButton::clicked, this, doEdit);
  connect(grid, &QTableWidget::cellDoubleClicked, this, doEdit);
  connect(add, &QPushButton::clicked, this, [this, list] {
    model_.AddEntry(list, editor_);
    FillGrid(list);
  });
  connect(del, &QPushButton::clicked, this, [this, list] {
    model_.DeleteEntry(list, static_cast<std::size_t>(SelectedRow(list)), boxes_);
    FillGrid(list);
  });

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(edit);
  buttons->addWidget(add);
  buttons->addWidget(del);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(grid);
  layout->addLayout(buttons);
  return page;
}

QWidget* SettingsForm::LogPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  doAccess_ = NewCheck(page, "DoAccess", "Access Log");
  doReferer_ = NewCheck(page, "DoReferer", "Referer Log");
  doBrowser_ = NewCheck(page, "DoBrowser", "Browser Log");
  doScreen_ = NewCheck(page, "DoScreen", "On-Screen Log");
  for (QCheckBox* box : {doAccess_, doReferer_, doBrowser_, doScreen_}) layout->addWidget(box);
  layout->addStretch();
  return page;
}

QTableWidget* SettingsForm::grid(List list) const { return grids_[static_cast<int>(list)]; }

// Every showing re-reads the settings through Load and refills every widget, so the dialog starts
// from what the model loads and not from earlier edits.
void SettingsForm::showEvent(QShowEvent* event) {
  model_.Load();
  Fill();
  QDialog::showEvent(event);
}

void SettingsForm::Fill() {
  // Setting the spin boxes' values would emit valueChanged and feed Set. Blocking their signals
  // while loading keeps Fill from writing back into the model.
  const QSignalBlocker b1(sockets_), b2(backlog_), b3(delay_);
  address_->setText(ToQ(model_.address));
  port_->setText(ToQ(model_.port));
  sockets_->setValue(model_.maxSockets.Shown());
  backlog_->setValue(model_.backlog.Shown());
  delay_->setValue(model_.busyDelay.Shown());
  ignoreClose_->setChecked(model_.ignoreClose);
  for (int i = 0; i < 4; ++i) folderEdits_[i]->setText(ToQ(model_.FolderText(static_cast<Folder>(i))));
  useDefaultDoc_->setChecked(model_.useDefaultDoc);
  defaultDoc_->setText(ToQ(model_.defaultDoc));
  // Called directly because setChecked emits no toggled signal when the state does not change,
  // which would leave the enabling stale.
  EnableDefaultDoc();
  doAccess_->setChecked(model_.doAccess);
  doReferer_->setChecked(model_.doReferer);
  doBrowser_->setChecked(model_.doBrowser);
  doScreen_->setChecked(model_.doScreen);
  for (List l : {List::Includes, List::Aliases, List::MimeTypes}) FillGrid(l);
}

// clearContents deletes the items but keeps the rows. setRowCount then fits the table to the
// model, for example from 5 rows down to 3 after a delete. The table owns the new items.
void SettingsForm::FillGrid(List list) {
  QTableWidget* g = grid(list);
  const EntryList& entries = model_.Entries(list);
  g->clearContents();
  g->setRowCount(static_cast<int>(entries.size()));
  int row = 0;
  for (const auto& e : entries) {
    g->setItem(row, 0, new QTableWidgetItem(ToQ(e.first)));
    g->setItem(row, 1, new QTableWidgetItem(ToQ(e.second)));
    ++row;
  }
}

// Leaves out the spin boxes, which already wrote each change into the model.
void SettingsForm::Pull() {
  model_.address = FromQ(address_->text());
  model_.port = FromQ(port_->text());
  model_.ignoreClose = ignoreClose_->isChecked();
  for (int i = 0; i < 4; ++i) model_.FolderText(static_cast<Folder>(i)) = FromQ(folderEdits_[i]->text());
  model_.useDefaultDoc = useDefaultDoc_->isChecked();
  model_.defaultDoc = FromQ(defaultDoc_->text());
  model_.doAccess = doAccess_->isChecked();
  model_.doReferer = doReferer_->isChecked();
  model_.doBrowser = doBrowser_->isChecked();
  model_.doScreen = doScreen_->isChecked();
}

// currentRow is -1 when no row is current. That case maps to the entry count.
int SettingsForm::SelectedRow(List list) const {
  const int row = grid(list)->currentRow();
  return row < 0 ? static_cast<int>(model_.Entries(list).size()) : row;
}

// The folder's edit is overwritten from the model afterwards. Without Pull first, text typed into
// it would be replaced by the model's older value, for example when no folder is chosen.
void SettingsForm::Browse(Folder folder) {
  Pull();
  model_.BrowseFolder(folder, folders_);
  folderEdits_[static_cast<int>(folder)]->setText(ToQ(model_.FolderText(folder)));
}

void SettingsForm::BrowseDefaultDoc() {
  Pull();
  model_.BrowseDefaultDoc(files_);
  defaultDoc_->setText(ToQ(model_.defaultDoc));
}

void SettingsForm::EnableDefaultDoc() {
  const bool on = useDefaultDoc_->isChecked();
  defaultDoc_->setEnabled(on);
  browseDefaultDoc_->setEnabled(on);
}

// Reached by OK, which accepts, and by the close box or Escape, which reject. Both paths come
// through done, and result does not affect what is saved.
void SettingsForm::done(int result) {
  Pull();
  // An empty string means the save succeeded. Otherwise the message is shown and QDialog::done is
  // skipped, so the dialog stays open.
  if (std::string why = model_.Save(); !why.empty()) {
    boxes_.Error(why);
    return;
  }
  QDialog::done(result);
}

}  // namespace lark::console
