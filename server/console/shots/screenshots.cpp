// Shows every page and dialog of the console in turn and saves its picture.
#include "console/shots/screenshots.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <cmath>

#include "control/console.h"
#include "console/model/settings_model.h"
#include "console/qt/about_form.h"
#include "console/qt/console_window.h"
#include "console/qt/header_form.h"
#include "console/qt/include_form.h"
#include "console/qt/qt_text.h"
#include "console/qt/settings_form.h"
#include "console/qt/stat_graph.h"
#include "console/qt/stop_server_form.h"
#include "control/statistics_store.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/ini_file.h"
#include "platform/unique_fd.h"

namespace lark::console {
namespace {

// A loopback port nobody listens on now.
int FreePort() {
  platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return 0;
  return ntohs(a.sin_port);
}

// A connection that has sent part of a request head and waits.
platform::UniqueFd OpenRequest(int port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  constexpr std::string_view head = "GET /index.htm HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: larkshots\r\n";
  ::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL);
  return fd;
}

// Runs Qt's events (and so the server's loop) until `ready` or a second.
template <typename F>
void ServeUntil(F ready) {
  QElapsedTimer t;
  t.start();
  while (!ready() && t.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The moment the statistics pictures show.
const DateTime kShotsNow = EncodeDateTime(2026, 3, 15, 14, 30, 0);

// Fills every record with a fixed pattern of samples, bucket by bucket, so
// that at kShotsNow each record holds 73 finished buckets.
void FillStatistics(StatisticsStore& store) {
  for (int kind = 0; kind < stats::kStatKinds; ++kind)
    for (int length = 0; length < stats::kStatLengths; ++length) {
      stats::TStatRec& rec = store.Record(static_cast<stats::StatKind>(kind), length);
      const int64_t bucket = stats::kStatBucketSeconds[length];
      const DateTime start = stats::AddSecondsToTime(-stats::kStatBuckets * bucket, kShotsNow);
      stats::ResetStat(rec, start);
      for (int b = 0; b < stats::kStatBuckets; ++b) {
        const DateTime at = stats::AddSecondsToTime(b * bucket + bucket / 2, start);
        const double wave = std::sin((b + 9 * length + 5 * kind) / 6.0);
        const auto all = static_cast<int32_t>(30 + 18 * wave + (b * 7 + kind) % 11);
        const auto known = static_cast<int32_t>(all * (0.35 + 0.1 * std::cos(b / 4.0)));
        const int32_t values[2] = {known, all};
        stats::AddStatSample(rec, values, at);
        if (stats::KeepsCounts(kind)) {
          const int32_t again[2] = {known + 1, all + 1};
          stats::AddStatSample(rec, again, at);
        }
      }
    }
}

// The console window on a server started on a loopback port, with one
// connection in the middle of its request, and statistics of a busy day.
void ConsolePages(Camera& camera, const ScreenshotOptions& o) {
  const std::string dir = WithFolderSeparator(FromQ(o.programDir));
  platform::IniFile http(dir + "HTTPSERV.INI");
  platform::IniFile mime(dir + "MIME.INI");
  const int port = FreePort();
  http.Edit([&](platform::IniDocument& d) {
    return d.Set("Network", "Address", "127.0.0.1") && d.Set("Network", "Port", std::to_string(port)) &&
           d.Set("Directories", "HomeDir", dir + "HTDocs/") && d.Set("Directories", "TempDir", dir + "Temp/") &&
           d.Set("Directories", "MapsDir", dir + "Maps/") && d.Set("Directories", "LogsDir", dir + "Logs/") &&
           d.Set("General", "StartServer", "0");
  });
  platform::EventLoop loop;
  stats::ManualDateTime statsClock(kShotsNow);
  StatisticsStore store(dir, statsClock);
  ConsoleWindow window(http, mime);
  Console::Options options;
  options.programDir = dir;
  options.publishMessageHandle = false;
  Console con(loop, platform::SteadyClock::Instance(), http, mime, window, window, options);
  con.SetStatistics(&store);
  window.SetStatistics(&store);
  window.Attach(con, loop);
  loop.SetMessageHandler([&con](uint32_t m, uintptr_t w, intptr_t l) { con.HandleMessage(m, w, l); });
  con.Create({});
  FillStatistics(store);
  window.Created();  // no stored placement: the size its contents need
  window.show();
  con.StartCommand();
  platform::UniqueFd client = OpenRequest(port);
  ServeUntil([&] { return con.Engine().Request(1).headers.size() == 2; });
  con.TimerTick();  // the Resources page as the 60-second tick fills it
  window.Flush();   // what the window gathered, shown now
  static constexpr const char* kPages[] = {"log", "connections", "applications", "stats", "resources"};
  for (int i = 0; i < window.tabSet()->count(); ++i) {
    window.tabSet()->setCurrentIndex(i);
    camera.Take(std::string("console-") + kPages[i], &window);
  }
  // The Stats page once more for the other kinds, each at another bucket
  // length, and a graph too small for axes.
  window.tabSet()->setCurrentIndex(3);
  static constexpr const char* kKinds[] = {"hits", "logins", "connections", "users"};
  for (int kind = 1; kind < stats::kStatKinds; ++kind) {
    window.statBox()->setCurrentIndex(kind);
    window.timeBox()->setCurrentIndex(kind);
    camera.Take(std::string("console-stats-") + kKinds[kind], &window);
  }
  {
    StatGraph small;
    small.SetClock(statsClock);
    small.resize(240, 140);
    const QColor colours[2] = {QColor(0, 0, 255), QColor(255, 0, 0)};
    const std::string labels[2] = {"Known Users", "All Users"};
    small.setstat(&store.Record(stats::kUsers, 3), colours, labels);
    camera.Take("console-stats-small", &small);
  }
  client.reset();
  ServeUntil([&] { return con.Engine().Sockets().ActiveConnections() == 0; });
  con.Stop(true);
  window.hide();
}

void SettingsPages(Camera& camera, const ScreenshotOptions& o) {
  const std::string dir = WithFolderSeparator(FromQ(o.programDir));
  platform::IniFile http(dir + "HTTPSERV.INI");
  platform::IniFile mime(dir + "MIME.INI");
  SettingsModel model(http, mime);
  NoAnswers answers;
  IncludeForm editor(answers);
  SettingsForm form(model, editor, answers, answers, answers);
  form.show();
  static constexpr const char* kPages[] = {"network", "directories", "includes", "aliases", "mimetypes", "log"};
  for (int i = 0; i < form.notebook()->count(); ++i) {
    form.notebook()->setCurrentIndex(i);
    camera.Take(std::string("settings-") + kPages[i], &form);
  }
  form.hide();  // not through done(): the pictures change no file

  PairEditorSetup setup;
  setup.caption = "Add Include";
  setup.firstLabel = "Token";
  setup.secondLabel = "Include File";
  setup.first = "FOOTER";
  setup.second = "footer.htm";
  editor.Prepare(setup);
  camera.Take("include-editor", &editor);
  editor.hide();
}

void SmallDialogs(Camera& camera) {
  {
    RequestSnapshot request;
    request.address = "127.0.0.1";
    request.method = "GET";
    request.request = "index.htm";
    request.version = "HTTP/1.0";
    request.headers = {"Host=127.0.0.1", "Authorization=Basic bGFyazpzZWNyZXQ=", "User-Agent=shots/1.0"};
    HeaderForm viewer(request);
    viewer.setAttribute(Qt::WA_DeleteOnClose, false);
    camera.Take("header-viewer", &viewer);
  }
  {
    AboutForm about;
    about.SetVersion(kVersionText);
    camera.Take("about", &about);
  }
  {
    Splash splash;
    splash.ShowSplash();
    camera.Take("splash", splash.form());
  }
  {
    StopServerForm stop([] { return true; });
    camera.Take("stop-server", &stop);
  }
}

}  // namespace

std::vector<std::string> TakeScreenshots(const ScreenshotOptions& options) {
  if (!QDir().mkpath(options.folder)) return {};
  Camera camera(options);
  ConsolePages(camera, options);
  SettingsPages(camera, options);
  SmallDialogs(camera);
  return camera.saved();
}

}  // namespace lark::console
