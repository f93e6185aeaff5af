// The console without a display.
#include "control/headless_view.h"

#include <string>

#include "engine/com_log.h"

namespace lark::console {

HeadlessView::HeadlessView(std::function<void()> terminate, std::FILE* out, std::FILE* err)
    : terminate_(std::move(terminate)), out_(out ? out : stdout), err_(err ? err : stderr) {}

void HeadlessView::LogAdded(std::string_view line) {
  std::string text = server::EscapeLogField(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void HeadlessView::Notice(std::string_view text) {
  std::string line = "lark: " + server::EscapeLogField(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
}

void HeadlessView::Terminate() {
  if (terminate_) terminate_();
}

bool HeadlessView::AskForAddress() {
  static constexpr std::string_view kText = "You must enter a network address.";
  LogAdded(kText);
  Notice(kText);
  addressMissing_ = true;
  return false;
}

}  // namespace lark::console
