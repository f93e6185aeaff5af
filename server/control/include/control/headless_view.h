// The console without a display: the on-screen log lines go to standard
// output (control bytes written as "%XX") in one write per Flush (after
// each pass of the loop, at Stop and Exit, and before a notice), notices
// also to standard error;
// the pump does nothing; no window shows the connection rows or the
// caption, so the console keeps neither; a missing listening address is
// printed and the Start abandoned, and the program then ends with status 1.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "control/console_view.h"

namespace lark::console {

class HeadlessView final : public ConsoleView, public CommandPrompter {
 public:
  // terminate: ends the program's loop. out/err: default stdout and stderr.
  explicit HeadlessView(std::function<void()> terminate, std::FILE* out = nullptr, std::FILE* err = nullptr);
  ~HeadlessView() override;

  void LogAdded(std::string_view line) override;
  void Flush() override;
  bool ShowsWindow() const override { return false; }
  void Notice(std::string_view text) override;
  void Terminate() override;

  bool AskForAddress() override;
  int AskStopMode() override { return 0; }
  // True once AskForAddress gave up (the program then exits with status 1).
  bool AddressMissing() const noexcept { return addressMissing_; }

 private:
  std::function<void()> terminate_;
  std::FILE* out_;
  std::FILE* err_;
  std::string pending_;
  bool addressMissing_ = false;
};

}  // namespace lark::console
