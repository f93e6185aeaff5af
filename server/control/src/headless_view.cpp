// The console without a display.
#include "control/headless_view.h"

#include <string>

#include "engine/com_log.h"

namespace lark::console {

namespace {

// A batch this large is written at once, whatever the loop does.
constexpr std::size_t kBatch = 65536;

}  // namespace

// Null streams fall back to stdout and stderr.
HeadlessView::HeadlessView(std::function<void()> terminate, std::FILE* out, std::FILE* err)
    : terminate_(std::move(terminate)), out_(out ? out : stdout), err_(err ? err : stderr) {}

// Lines still pending are written when the view is destroyed.
HeadlessView::~HeadlessView() { Flush(); }

void HeadlessView::LogAdded(std::string_view line) {
  // Each line is escaped by AppendLogField and ended with a newline. A batch of 64 KiB or more is
  // written at once without waiting for the loop's Flush.
  server::AppendLogField(pending_, line);
  pending_ += '\n';
  if (pending_.size() >= kBatch) Flush();
}

void HeadlessView::Flush() {
  if (pending_.empty()) return;
  // The whole batch goes out in one fwrite, flushed right away.
  std::fwrite(pending_.data(), 1, pending_.size(), out_);
  std::fflush(out_);
  pending_.clear();
}

void HeadlessView::Notice(std::string_view text) {
  // Pending log lines are written before the notice, so standard output holds them first.
  Flush();
  std::string line = "lark: " + server::EscapeLogField(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
}

void HeadlessView::Terminate() {
  Flush();
  if (terminate_) terminate_();
}

bool HeadlessView::AskForAddress() {
  // The text goes to the log and to standard error. The flag then lets the program exit with
  // status 1, and returning false abandons the Start.
  static constexpr std::string_view kText = "You must enter a network address.";
  LogAdded(kText);
  Notice(kText);
  addressMissing_ = true;
  return false;
}

}  // namespace lark::console
