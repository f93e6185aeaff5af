// The console window: its pages, commands, view of ConsoleState and the
// dialogs it opens.
#include "console/qt/console_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cassert>

#include "console/model/header_rows.h"
#include "console/model/small_dialogs.h"
#include "control/monitored_mode.h"
#include "console/qt/about_form.h"
#include "console/qt/app_title.h"
#include "console/qt/header_form.h"
#include "console/qt/include_form.h"
#include "console/qt/loop_driver.h"
#include "console/qt/qt_text.h"
#include "console/qt/settings_form.h"
#include "console/qt/stat_graph.h"
#include "console/qt/stop_server_form.h"
#include "engine/http_text.h"
#include "support/settings.h"

namespace lark::console {
namespace {

// The least time between two flushes of queued view changes; FlushSoon waits out whatever is left
// of it.
constexpr std::chrono::milliseconds kFlushPeriod{100};
// Tab captions, in the order the constructor adds the pages, so a tab index is a page index.
constexpr const char* kPages[] = {"Log", "Connection List", "Applications", "Stats", "Resources"};

// Decides whether Created moves the window to its stored position, and the flag SavePlacement
// hands to StoreAtExit.
bool OnWayland() { return QGuiApplication::platformName().startsWith("wayland"); }

// Builds a read-only grid with single-row selection, movable columns and no row headers. Each
// given width is raised to its heading's size hint; columns past the list keep Qt's default width.
QTableWidget* NewGrid(QWidget* parent, const char* name, int rows, const QStringList& headings,
                      std::initializer_list<int> widths) {
  auto* grid = new QTableWidget(rows, static_cast<int>(headings.size()), parent);
  grid->setObjectName(name);
  grid->setHorizontalHeaderLabels(headings);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->horizontalHeader()->setSectionsMovable(true);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Each column at least as wide as its heading needs in this font.
  int column = 0;
  for (int w : widths) {
    grid->setColumnWidth(column, std::max(w, grid->horizontalHeader()->sectionSizeHint(column)));
    ++column;
  }
  return grid;
}

// Sets a cell's text, creating the cell; an unchanged text is not set
// again, so the grid repaints only what changed.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
  QTableWidgetItem* item = grid->item(row, column);
  // A cell never set has no item yet, so one is created.
  if (!item) {
    grid->setItem(row, column, new QTableWidgetItem(text));
  } else if (item->text() != text) {
    item->setText(text);
  }
}

// Writes 1-based row numbers into column 0 from row `from` down; for example, from = 3 writes "4",
// "5" and so on.
void NumberRows(QTableWidget* grid, int from) {
  for (int r = from; r < grid->rowCount(); ++r) SetCell(grid, r, 0, QString::number(r + 1));
}

}  // namespace

ConsoleWindow::ConsoleWindow(platform::IniFile& httpServ, platform::IniFile& mime, QWidget* parent)
    : QMainWindow(parent), httpServ_(httpServ), boxes_(this), settingsModel_(httpServ, mime) {
  setObjectName("App");
  setWindowTitle("Larkspire");
  resize(427, 362);

  includeForm_ = new IncludeForm(boxes_, this);
  settingsForm_ = new SettingsForm(settingsModel_, *includeForm_, boxes_, boxes_, boxes_, this);
  // The stop form asks this callback whether the engine listens. Before Attach there is no
  // console, so the answer is false.
  stopForm_ = new StopServerForm([this] { return console_ && console_->Engine().Listening(); }, this);
  aboutForm_ = new AboutForm(this);

  BuildMenusAndToolBar();

  notebook_ = new QStackedWidget;
  notebook_->setObjectName("Notebook");
  notebook_->addWidget(LogPage());
  notebook_->addWidget(ConnectionPage());
  notebook_->addWidget(ApplicationsPage());
  notebook_->addWidget(StatsPage());
  notebook_->addWidget(ResourcesPage());
  tabSet_ = new QTabBar;
  tabSet_->setObjectName("TabSet");
  tabSet_->setShape(QTabBar::RoundedSouth);
  tabSet_->setExpanding(false);
  tabSet_->setDrawBase(false);
  for (const char* page : kPages) tabSet_->addTab(page);
  // The tab bar drives the notebook only one way; ShowPage sets both so they stay in step.
  connect(tabSet_, &QTabBar::currentChanged, notebook_, &QStackedWidget::setCurrentIndex);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(notebook_, 1);
  layout->addWidget(tabSet_);
  setCentralWidget(central);

  // Single-shot: FlushSoon arms it at most once per batch of changes, and Flush stops it.
  flushTimer_ = new QTimer(this);
  flushTimer_->setSingleShot(true);
  connect(flushTimer_, &QTimer::timeout, this, &ConsoleWindow::Flush);
}

ConsoleWindow::~ConsoleWindow() = default;

void ConsoleWindow::BuildMenusAndToolBar() {
  QMenu* server = menuBar()->addMenu("&Server");
  server->setObjectName("ServerMenu");
  // Kept so ServerMenuChanged can rename this item later; it starts as "&Start".
  serverStatus_ = server->addAction("&Start", this, &ConsoleWindow::ServerMenuCommand);
  serverStatus_->setObjectName("ServerStatusMenu");
  server->addSeparator();
  // Clear Log and Cycle Log call the console directly, not through RunOrQueue, so they also run
  // while PumpDepth() is above 0.
  server->addAction("Clear Log Window", this, &ConsoleWindow::ClearLogCommand)->setObjectName("ClearLog1");
  server->addAction("Cycle Log File", this, &ConsoleWindow::CycleLogCommand)->setObjectName("CycleLogFile");
  server->addAction("&Properties...", this, &ConsoleWindow::SettingsCommand)->setObjectName("Preferences1");
  server->addAction("&About...", this, &ConsoleWindow::AboutCommand)->setObjectName("AboutMenu");
  server->addSeparator();
  server->addAction("E&xit", this, &ConsoleWindow::ExitCommand)->setObjectName("ExitMenu");

  QToolBar* bar = addToolBar("Panel");
  bar->setObjectName("Panel");
  bar->setMovable(false);
  bar->setIconSize(QSize(20, 20));
  struct Button {
    const char* name;
    QStyle::StandardPixmap icon;
    const char* hint;
    void (ConsoleWindow::*command)();
  };
  // Toolbar buttons show only an icon, with the hint as tooltip; the About button has no hint.
  const Button buttons[] = {
      {"StartButton", QStyle::SP_MediaPlay, "Start Server", &ConsoleWindow::StartCommand},
      {"StopButton", QStyle::SP_MediaStop, "Stop Server", &ConsoleWindow::StopCommand},
      {"SettingsButton", QStyle::SP_FileDialogDetailedView, "Settings", &ConsoleWindow::SettingsCommand},
      {"AboutButton", QStyle::SP_MessageBoxInformation, "", &ConsoleWindow::AboutCommand},
  };
  for (const Button& b : buttons) {
    QAction* a = bar->addAction(style()->standardIcon(b.icon), "", this, b.command);
    a->setObjectName(b.name);
    a->setToolTip(b.hint);
  }
  // The expanding spacer pushes label1_, which Flush fills with the accepted count, to the
  // toolbar's right end.
  auto* spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  label1_ = new QLabel("0", bar);
  label1_->setObjectName("Label1");
  label1_->setContentsMargins(0, 0, 6, 0);
  bar->addWidget(label1_);
}

QWidget* ConsoleWindow::LogPage() {
  auto* page = new QWidget;
  memo_ = new QPlainTextEdit(page);
  memo_->setObjectName("Memo");
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The memo drops its oldest paragraphs past kMaxLogLines, the same cap that LogAdded puts on
  // pending lines.
  memo_->setMaximumBlockCount(static_cast<int>(ConsoleState::kMaxLogLines));
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(memo_);
  return page;
}

QWidget* ConsoleWindow::ConnectionPage() {
  auto* page = new QWidget;
  // Starts with no rows; Created has ConnectionRowsResized add them from the state's row count.
  connectionList_ = NewGrid(page, "ConnectionList", 0, {"", "From", "Command", "Request", "Completed"},
                            {20, 120, 80, 300, 80});
  // Grid row r belongs to connection cid r + 1.
  connect(connectionList_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { OpenHeaderViewer(row); });
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(connectionList_);
  return page;
}

QWidget* ConsoleWindow::ApplicationsPage() {
  auto* page = new QWidget;
  // A fixed kDllRows rows, numbered once here. DLLRowChanged writes entry n into row n - 1.
  dllList_ = NewGrid(page, "DLLList", kDllRows, {"", "Name", "Usage", "Hits", "Threads"}, {20, 120, 60, 60, 60});
  dllList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  NumberRows(dllList_, 0);
  dllList_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(dllList_);
  menu->setObjectName("DLLMenu");
  menu->addAction("Unload", this, &ConsoleWindow::UnloadCommand)->setObjectName("UnloadDLL");
  connect(dllList_, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& at) { menu->popup(dllList_->viewport()->mapToGlobal(at)); });
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(dllList_);
  return page;
}

QWidget* ConsoleWindow::StatsPage() {
  auto* page = new QWidget;
  statBox_ = new QComboBox(page);
  statBox_->setObjectName("StatBox");
  statBox_->addItems({"Total Hits", "Total Logins", "Avg Connections", "Avg Users"});
  timeBox_ = new QComboBox(page);
  timeBox_->setObjectName("TimeBox");
  timeBox_->addItems({"1 Minute", "20 Minutes", "3 Hours", "1 Day"});
  statGraph_ = new StatGraph(page);
  // Changing either box redraws the graph for the chosen kind and time span.
  for (QComboBox* box : {statBox_, timeBox_})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { StatBoxChange(); });
  auto* lists = new QHBoxLayout;
  lists->addWidget(statBox_);
  lists->addWidget(timeBox_);
  lists->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addLayout(lists);
  layout->addWidget(statGraph_, 1);
  return page;
}

QWidget* ConsoleWindow::ResourcesPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout;
  const char* captions[] = {"Allocated Memory:", "Minimum Allocated:", "Maximum Allocated:",
                            "Files Opened",      "Files Closed",       "Sockets Opened",
                            "Sockets Closed",    "BeginPost",          "EndPost",
                            "Threads Started",   "Threads Finished"};
  // The first three values are the memory figures and the other eight the counters;
  // ResourcesChanged fills them with the same split.
  for (int i = 0; i < 11; ++i) {
    grid->addWidget(new QLabel(captions[i], page), i, 0);
    auto* value = new QLabel("None", page);
    value->setObjectName(QString("Value%1").arg(i));
    grid->addWidget(value, i, 1);
    if (i < 3)
      memoryValues_[i] = value;
    else
      counterValues_[i - 3] = value;
  }
  grid->setColumnStretch(1, 1);
  label12_ = new QLabel(page);
  label12_->setObjectName("Label12");
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  layout->addWidget(label12_);
  layout->addStretch();
  return page;
}

// Until this runs console_ is null, so RunOrQueue drops every command. The LoopDriver calls
// RunQueued and hands exceptions to HandleException.
void ConsoleWindow::Attach(Console& console, platform::EventLoop& loop) {
  console_ = &console;
  loop_ = &loop;
  driver_ = new LoopDriver(
      loop, [this] { RunQueued(); }, [this](const std::exception& e) { HandleException(e); }, this);
}

// Uses console_ without a check, so it needs Attach first. It sizes the connection grid, places
// the window, shows the stored tab, loads the realm names, draws the graph, and flushes what is
// already pending.
void ConsoleWindow::Created() {
  ConnectionRowsResized(console_->State().RowCount());
  const Placement p = ReadPlacement(httpServ_);
  if (!OnWayland()) move(p.x, p.y);
  // A stored size wins; without one the window takes the size its contents need.
  if (p.sizeStored) {
    resize(p.width, p.height);
  } else {
    resize(ContentSize());
  }
  // ShowPage ignores a stored tab outside the five pages.
  ShowPage(settings::ReadInt(httpServ_, settings::kTab));
  realmNames_ = LoadRealmNames();
  StatBoxChange();
  Flush();
}

// The width is the largest of: each grid's columns plus frame and scroll bar, the log's
// kLongLogLine width plus frame, margins, scroll bar and cursor, the tab bar's hint, and the
// default Placement width. Each page adds its 3 px margins on both sides.
QSize ConsoleWindow::ContentSize() const {
  constexpr int kPageMargins = 2 * 3;
  const auto gridWidth = [](const QTableWidget* grid) {
    int width = 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < grid->columnCount(); ++c) width += grid->horizontalHeader()->sectionSize(c);
    return width;
  };
  const int logWidth = memo_->fontMetrics().horizontalAdvance(kLongLogLine) + 2 * memo_->frameWidth() +
                       2 * static_cast<int>(memo_->document()->documentMargin()) +
                       memo_->verticalScrollBar()->sizeHint().width() + memo_->cursorWidth();
  const int width = std::max({gridWidth(connectionList_) + kPageMargins, gridWidth(dllList_) + kPageMargins,
                              logWidth + kPageMargins, tabSet_->sizeHint().width(), Placement{}.width});
  // The height is the window's size hint, but never below the default Placement height.
  return {width, std::max(sizeHint().height(), Placement{}.height)};
}

// A null store leaves the graph's clock as it was, and StatBoxChange then passes a null record.
void ConsoleWindow::SetStatistics(StatisticsStore* store) {
  stats_ = store;
  if (stats_) statGraph_->SetClock(stats_->Clock());
}

void ConsoleWindow::StatBoxChange() {
  const int kind = statBox_->currentIndex();
  const int length = timeBox_->currentIndex();
  // currentIndex() is -1 while a box has no current item; nothing is drawn then.
  if (kind < 0 || length < 0) return;
  // One row per statistic kind, in statBox_'s item order. The row's two labels are passed along
  // with the two colours, blue then red.
  static const std::string kLabels[stats::kStatKinds][2] = {
      {"Hits from Known Users", "Hits from All Users"},
      {"Logins from Known Users", "Logins from All Users"},
      {"Connections from Known Users", "Connections from All Users"},
      {"Known Users", "All Users"},
  };
  static const QColor kColours[2] = {QColor(0, 0, 255), QColor(255, 0, 0)};
  // timeBox_'s index is passed as the time span of the record.
  stats::TStatRec* record = stats_ ? &stats_->Record(static_cast<stats::StatKind>(kind), length) : nullptr;
  statGraph_->setstat(record, kColours, kLabels[kind]);
}

void ConsoleWindow::ShowAsPlaced() {
  // Any stored state other than maximized or minimized gets a plain show().
  switch (ReadPlacement(httpServ_).state) {
    case static_cast<int32_t>(ShowState::Maximized): showMaximized(); break;
    case static_cast<int32_t>(ShowState::Minimized): showMinimized(); break;
    default: show(); break;
  }
}

void ConsoleWindow::ShowPage(int page) {
  // Pages outside the range are ignored, so the page already shown stays.
  if (page < 0 || page >= notebook_->count()) return;
  notebook_->setCurrentIndex(page);
  tabSet_->setCurrentIndex(page);
}

void ConsoleWindow::HandleException(const std::exception& e) {
  // In monitored mode MonitoredFatal is called first; if it returns, the message also goes to the
  // screen log.
  if (console_ && console_->Monitored()) MonitoredFatal(std::string("exception: ") + e.what());
  if (console_) console_->ScreenLog(std::string("Exception: ") + e.what());
}

void ConsoleWindow::AssertGuiThread() const {
  // assert is compiled out when NDEBUG is defined, so release builds do not check this.
  assert(QThread::currentThread() == QCoreApplication::instance()->thread() &&
         "the console's widgets are touched only on the GUI thread");
}

// --- commands ---

void ConsoleWindow::RunOrQueue(std::function<void()> command) {
  // Drops commands before Attach and after Terminate. While PumpDepth() is above 0 the command
  // waits in queued_ for RunQueued; otherwise it runs now and the view is flushed.
  if (!console_ || terminated_) return;
  if (console_->PumpDepth() > 0) {
    queued_.push_back(std::move(command));
    return;
  }
  command();
  Flush();
}

void ConsoleWindow::RunQueued() {
  // Conditions are checked again before each command, because a command may raise PumpDepth or
  // terminate, which leaves the rest waiting or dropped.
  while (!queued_.empty() && console_ && console_->PumpDepth() == 0 && !terminated_) {
    // Moved out and popped before it runs, so a command that queues another does not disturb the
    // deque.
    std::function<void()> command = std::move(queued_.front());
    queued_.pop_front();
    command();
  }
}

void ConsoleWindow::StartCommand() {
  RunOrQueue([this] { console_->StartCommand(); });
}

void ConsoleWindow::StopCommand() {
  RunOrQueue([this] { console_->StopCommand(); });
}

void ConsoleWindow::ServerMenuCommand() {
  RunOrQueue([this] { console_->ServerMenuCommand(); });
}

void ConsoleWindow::SettingsCommand() {
  // exec() runs a nested loop; through RunOrQueue it never starts while PumpDepth() is above 0.
  RunOrQueue([this] { settingsForm_->exec(); });
}

void ConsoleWindow::AboutCommand() {
  RunOrQueue([this] {
    aboutForm_->SetVersion(kVersionText);
    aboutForm_->exec();
  });
}

void ConsoleWindow::ExitCommand() {
  // Inside an engine event the console defers it (ExitPending).
  if (console_) console_->ExitCommand();
}

void ConsoleWindow::ClearLogCommand() {
  if (console_) console_->ClearLog();
}

void ConsoleWindow::CycleLogCommand() {
  if (console_) console_->CycleLogFile();
}

void ConsoleWindow::UnloadCommand() {
  RunOrQueue([this] {
    // Row r holds entry r + 1. An empty name cell means nothing to unload; after a Yes the row is
    // redrawn from the console.
    const int row = dllList_->currentRow();
    const QTableWidgetItem* name = row >= 0 ? dllList_->item(row, 1) : nullptr;
    if (!name || name->text().isEmpty()) return;
    if (!boxes_.Confirm("Unload " + FromQ(name->text()) + "?")) return;
    if (console_) console_->UnloadDLL(row + 1);
    DLLRowChanged(row + 1);
  });
}

void ConsoleWindow::OpenHeaderViewer(int row) {
  AssertGuiThread();
  // The viewer opens only for a row with a From text and a cid within server::kMaxSlots. It gets a
  // snapshot taken now and is shown without blocking the window.
  const int cid = row + 1;
  const QTableWidgetItem* from = connectionList_->item(row, 1);
  if (!console_ || !from || from->text().isEmpty() || cid > server::kMaxSlots) return;
  const server::RequestRec& req = console_->Engine().Request(cid);
  RequestSnapshot snapshot;
  snapshot.address = console_->Engine().Sockets().Slot(cid).peerAddress;
  snapshot.method = server::MethodText(req.method);
  snapshot.request = req.urlAsRequested;
  snapshot.version = server::HttpVersionText(req.version);
  snapshot.headers = req.headers;
  auto* viewer = new HeaderForm(snapshot, this);
  viewer->show();
}

// --- window events ---

void ConsoleWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first showing starts the server and closes the splash.
  if (!firstShow_) return;
  firstShow_ = false;
  // Not inside the show event: the Start may ask with dialogs of its own.
  QTimer::singleShot(0, this, [this] {
    RunOrQueue([this] { console_->FirstShow(); });
    // One of the two CloseSplash calls the splash waits for; the other comes from its timer.
    if (splash_) splash_->CloseSplash();
  });
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
  // Once Terminate has run the close goes through; before that, closing the window becomes the
  // Exit command, which may defer the exit.
  if (terminated_) {
    event->accept();
    return;
  }
  event->ignore();
  ExitCommand();
}

// --- ConsoleView ---

void ConsoleWindow::FlushSoon() {
  // While armed, a new change goes out with that flush. Otherwise it waits the rest of
  // kFlushPeriod since the last flush: 30 ms after one it waits 70 ms, and 100 ms or more after,
  // 0.
  if (flushTimer_->isActive()) return;
  const auto since = std::chrono::steady_clock::now() - lastFlush_;
  const auto wait = since >= kFlushPeriod ? std::chrono::milliseconds(0)
                                          : std::chrono::duration_cast<std::chrono::milliseconds>(kFlushPeriod - since);
  flushTimer_->start(wait);
}

void ConsoleWindow::Flush() {
  AssertGuiThread();
  // Stopping the timer lets a direct call replace a flush already armed; lastFlush_ starts the
  // next period.
  flushTimer_->stop();
  lastFlush_ = std::chrono::steady_clock::now();
  if (!pendingLog_.empty()) {
    // One paragraph per line; the memo keeps the last 96.
    std::string lines;
    for (const std::string& line : pendingLog_) {
      // Joined into one append, one paragraph per line.
      if (!lines.empty()) lines += '\n';
      lines += line;
    }
    pendingLog_.clear();
    memo_->appendPlainText(ToQ(lines));
  }
  for (int cid : pendingRows_) ShowRow(cid);
  pendingRows_.clear();
  if (pendingCaption_) {
    setWindowTitle(ToQ(*pendingCaption_));
    // The caption also becomes the application title, so message boxes carry the same title.
    SetApplicationTitle(ToQ(*pendingCaption_));
    pendingCaption_.reset();
  }
  if (pendingAccepted_) {
    label1_->setNum(*pendingAccepted_);
    pendingAccepted_.reset();
  }
}

void ConsoleWindow::LogAdded(std::string_view line) {
  AssertGuiThread();
  // Lines beyond the memo's 96 would scroll out unseen.
  if (pendingLog_.size() >= ConsoleState::kMaxLogLines) pendingLog_.pop_front();
  pendingLog_.emplace_back(line);
  FlushSoon();
}

void ConsoleWindow::LogCleared() {
  AssertGuiThread();
  // Applied at once, and the pending lines are dropped so the next flush does not bring them back.
  pendingLog_.clear();
  memo_->clear();
}

void ConsoleWindow::CaptionChanged(std::string_view caption) {
  AssertGuiThread();
  pendingCaption_ = std::string(caption);
  FlushSoon();
}

void ConsoleWindow::ServerMenuChanged(std::string_view caption) {
  AssertGuiThread();
  // Applied at once rather than at the next flush.
  serverStatus_->setText(ToQ(caption));
}

void ConsoleWindow::ConnectionRowChanged(int cid) {
  AssertGuiThread();
  // Rows are collected by cid, so a row changed many times between flushes is drawn once.
  pendingRows_.insert(cid);
  FlushSoon();
}

void ConsoleWindow::ShowRow(int cid) {
  // State row 0 holds the headings, so cid runs from 1 to below RowCount() and grid row cid - 1
  // shows it; the grid is grown first when the state has more rows.
  if (!console_ || cid < 1 || cid >= console_->State().RowCount()) return;
  if (cid > connectionList_->rowCount()) ConnectionRowsResized(console_->State().RowCount());
  const ConnectionRow& row = console_->State().Row(cid);
  SetCell(connectionList_, cid - 1, 1, ToQ(row.from));
  SetCell(connectionList_, cid - 1, 2, ToQ(row.command));
  SetCell(connectionList_, cid - 1, 3, ToQ(row.request));
  SetCell(connectionList_, cid - 1, 4, ToQ(row.completed));
}

void ConsoleWindow::ConnectionRowsResized(int rows) {
  AssertGuiThread();
  // Row 0 of the state is the headings' row.
  const int slots = rows - 1;
  const int had = connectionList_->rowCount();
  if (slots <= had) return;
  connectionList_->setRowCount(slots);
  NumberRows(connectionList_, had);
}

void ConsoleWindow::AcceptedCountChanged(int count) {
  AssertGuiThread();
  pendingAccepted_ = count;
  FlushSoon();
}

void ConsoleWindow::ResourcesChanged() {
  AssertGuiThread();
  const Resources& r = console_->State().Resource();
  // Uses console_ without a check; nothing changes until the state marks its resources as shown,
  // and then the labels change at once.
  if (!r.shown) return;
  memoryValues_[0]->setText(QString::number(r.allocated));
  memoryValues_[1]->setText(QString::number(r.minimum));
  memoryValues_[2]->setText(QString::number(r.maximum));
  // Counters 0 to 7 fill Value3 to Value10.
  for (int i = 0; i < 8; ++i) counterValues_[i]->setNum(r.counters[static_cast<size_t>(i)]);
}

void ConsoleWindow::DLLRowChanged(int entry) {
  AssertGuiThread();
  // entry is 1-based. An entry DLLRow does not report has its four cells emptied, while its row
  // number stays.
  if (entry < 1 || entry > kDllRows || !console_) return;
  server::PluginRow row;
  const int r = entry - 1;
  if (console_->DLLRow(entry, &row)) {
    SetCell(dllList_, r, 1, ToQ(row.name));
    SetCell(dllList_, r, 2, QString::number(row.usage));
    SetCell(dllList_, r, 3, QString::number(row.hits));
    SetCell(dllList_, r, 4, QString::number(row.threads));
  } else {
    for (int c = 1; c <= 4; ++c) SetCell(dllList_, r, c, QString());
  }
}

void ConsoleWindow::MonitoredModeChanged(std::string_view text) {
  AssertGuiThread();
  label12_->setText(ToQ(text));
}

void ConsoleWindow::Notice(std::string_view text) {
  AssertGuiThread();
  // Never modal: the loop goes on serving while the notice is up.
  auto* box = new QMessageBox(QMessageBox::Critical, ApplicationTitle(), ToQ(text),
                              QMessageBox::Ok, this);
  box->setObjectName("Notice");
  // Deleted when closed, so each notice is a box of its own.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void ConsoleWindow::Pump() {
  AssertGuiThread();
  // Before Attach there is no driver, and nothing is pumped.
  if (driver_) driver_->PumpQtEvents();
}

void ConsoleWindow::SavePlacement() {
  // Full screen is stored as maximized. The rect's own state is 0; the real state goes to
  // StoreAtExit separately, with the Wayland flag and the current page.
  const ShowState state = isMinimized()   ? ShowState::Minimized
                          : isMaximized() ? ShowState::Maximized
                          : isFullScreen() ? ShowState::Maximized
                                           : ShowState::Normal;
  const Placement rect{.x = pos().x(), .y = pos().y(), .width = width(), .height = height(), .state = 0};
  StoreAtExit(httpServ_, state, rect, !OnWayland(), notebook_->currentIndex());
}

void ConsoleWindow::Terminate() {
  // Flushes first so the last lines and caption show. terminated_ then stops RunOrQueue and
  // RunQueued and lets closeEvent accept; waiting commands are dropped and Qt's loop is asked to
  // exit with 0.
  Flush();
  terminated_ = true;
  queued_.clear();
  QCoreApplication::exit(0);
}

// --- CommandPrompter ---

bool ConsoleWindow::AskForAddress() {
  // Returns false when the box is declined. Otherwise it opens the settings dialog and returns
  // true, however the dialog ends.
  if (!boxes_.Acknowledge("You must enter a network address.")) return false;
  settingsForm_->exec();
  return true;
}

// Answers the stop form's exec() result, which StopActionFor maps to an action.
int ConsoleWindow::AskStopMode() { return stopForm_->exec(); }

}  // namespace lark::console
