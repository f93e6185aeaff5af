// The console and engine run in the test process on a loop thread of their
// own, with a clock the test drives, a recording view and an instance
// folder; tests talk to it over loopback and run code on the loop thread.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/console.h"
#include "control/statistics_store.h"
#include "http_client.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/ini_file.h"
#include "stats/date_time_source.h"
#include "temp_dir.h"

namespace lark::test {

class RecordingView final : public console::ConsoleView, public console::CommandPrompter {
 public:
  void LogAdded(std::string_view line) override {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }
  void Notice(std::string_view text) override {
    std::lock_guard lock(mutex);
    notices.emplace_back(text);
  }
  void CaptionChanged(std::string_view c) override { caption = std::string(c); }
  void Pump() override {
    ++pumps;
    // A copy runs, so a hook may clear itself.
    if (std::function<void()> hook = onPump) hook();
  }
  void Terminate() override { ++terminations; }
  bool AskForAddress() override { return false; }
  int AskStopMode() override { return stopMode; }

  bool Logged(std::string_view text) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::string> notices;
  std::string caption;
  std::function<void()> onPump;
  int pumps = 0;
  int terminations = 0;
  int stopMode = 0;
};

class CountingStats final : public console::Statistics {
 public:
  void Load() override { ++loads; }
  void Sample(int32_t, std::span<const int32_t>) override { ++samples; }
  bool Write(std::string&) override {
    ++writes;
    return true;
  }
  void CountHit(int, bool) override { ++hits; }
  int loads = 0, samples = 0, writes = 0, hits = 0;
};

class InProcessServer {
 public:
  static constexpr uint32_t kTask = 0x7F00;

  // Writes HTTPSERV.INI (Address, a free port, the four folders, `extra`
  // lines inside [Network]... callers add their own sections after).
  explicit InProcessServer(const std::string& networkExtra = {}, const std::string& tail = {})
      : clock(1000000), loop(&clock) {
    port = FreePort();
    MakeDirs(dir / "htdocs");
    WriteFile(dir / "HTTPSERV.INI", "[Network]\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n" +
                                        networkExtra + "[Directories]\nHomeDir=" + (dir / "htdocs") +
                                        "\nTempDir=" + (dir / "temp") + "\nMapsDir=" + (dir / "maps") +
                                        "\nLogsDir=" + (dir / "logs") + "\n" + tail);
    WriteFile(dir / "MIME.INI", "[MimeTypes]\nbin=application/octet-stream\n");
    httpServ = std::make_unique<platform::IniFile>(dir / "HTTPSERV.INI");
    mime = std::make_unique<platform::IniFile>(dir / "MIME.INI");
    console::Console::Options o;
    o.programDir = dir.path() + "/";
    o.timeOfDay = [] { return std::string("12:34:56"); };
    o.publishMessageHandle = false;
    con = std::make_unique<console::Console>(loop, clock, *httpServ, *mime, view, view, o);
    con->SetStatistics(&stats);
    con->Engine().SetSleeper([this](int ms) {
      clock.Advance(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    loop.SetMessageHandler([this](uint32_t msg, uintptr_t w, intptr_t l) {
      if (msg == kTask) {
        (*reinterpret_cast<std::function<void()>*>(w))();
        return;
      }
      con->HandleMessage(msg, w, l);
    });
    thread = std::thread([this] {
      while (!quit.load()) loop.RunOnce(5);
    });
  }

  ~InProcessServer() {
    Run([this] {
      if (!con->Terminated()) con->ExitCommand();
    });
    quit.store(true);
    thread.join();
  }

  // Runs fn on the loop thread and waits for it.
  void Run(std::function<void()> fn) {
    std::promise<void> done;
    std::function<void()> task = [&] {
      fn();
      done.set_value();
    };
    loop.Post(kTask, reinterpret_cast<uintptr_t>(&task), 0);
    done.get_future().wait();
  }

  // Creation and the first showing (the Start command).
  void Boot(std::vector<std::string> args = {}) {
    Run([&] {
      con->Create(args);
      con->FirstShow();
    });
  }

  // The real statistics store (on `dateTime`) in place of the counting
  // one; before Boot.
  void UseRealStatistics() {
    store = std::make_unique<console::StatisticsStore>(dir.path() + "/", dateTime);
    con->SetStatistics(store.get());
  }

  // Moves the clock (and the statistics' date-time) on and fires the
  // timers that are due.
  void Advance(int64_t ms) {
    Run([&] {
      clock.Advance(ms);
      dateTime.AdvanceMs(ms);
      loop.FireDueTimers();
    });
  }

  bool Listening() {
    bool l = false;
    Run([&] { l = con->Engine().Listening(); });
    return l;
  }

  TempDir dir;
  int port = 0;
  platform::ManualClock clock;
  platform::EventLoop loop;
  RecordingView view;
  CountingStats stats;
  stats::ManualDateTime dateTime{EncodeDateTime(2026, 3, 15, 10, 0, 0)};
  std::unique_ptr<console::StatisticsStore> store;
  std::unique_ptr<platform::IniFile> httpServ, mime;
  std::unique_ptr<console::Console> con;
  std::thread thread;
  std::atomic<bool> quit{false};
};

}  // namespace lark::test
