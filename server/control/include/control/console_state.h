// The console's GUI-free state: the on-screen log (at most 96 lines), the
// caption and the Server menu's caption, the rows of the connection list,
// the count of accepted connections, the Resources page and the
// monitored-mode text. Each change is told to the view.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "control/console_view.h"

namespace lark::console {

struct ConnectionRow {
  std::string from;
  std::string command;
  std::string request;
  std::string completed;  // "%3d%"
};

struct Resources {
  int64_t allocated = 0;
  int64_t minimum = INT64_MAX;
  int64_t maximum = 0;
  std::array<int32_t, 8> counters{};  // resource counters 0..7
  bool shown = false;                 // "None" until the first tick
};

class ConsoleState {
 public:
  static constexpr std::size_t kMaxLogLines = 96;

  explicit ConsoleState(ConsoleView& view) : view_(view) {}

  const std::deque<std::string>& Log() const noexcept { return log_; }
  void AddLog(std::string line);
  void ClearLog();

  const std::string& Caption() const noexcept { return caption_; }
  void SetCaption(std::string_view caption);
  const std::string& ServerMenu() const noexcept { return serverMenu_; }
  void SetServerMenu(std::string_view caption);

  // Rows 0..n-1 (row 0 holds the headings in the window).
  int RowCount() const noexcept { return static_cast<int>(rows_.size()); }
  void EnsureRows(int rows);
  const ConnectionRow& Row(int cid) const { return rows_.at(static_cast<size_t>(cid)); }
  ConnectionRow& MutableRow(int cid);
  void RowChanged(int cid) { view_.ConnectionRowChanged(cid); }

  int AcceptedCount() const noexcept { return accepted_; }
  void CountAccepted();

  const Resources& Resource() const noexcept { return resources_; }
  void SetResources(const Resources& r);

  const std::string& MonitoredText() const noexcept { return monitored_; }
  void SetMonitoredText(std::string_view text);

 private:
  ConsoleView& view_;
  std::deque<std::string> log_;
  std::string caption_;
  std::string serverMenu_;
  std::vector<ConnectionRow> rows_;
  int accepted_ = 0;
  Resources resources_;
  std::string monitored_;
};

}  // namespace lark::console
