// Diagnostic lines: standard error or the installed sink.
#include "pluginlib/log.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "pluginlib/module_name.h"

namespace lark::plugin {
namespace {

// Atomic so that SetLogSink and LogLine may run on different threads without a lock.
std::atomic<LogSink> g_sink{nullptr};

}  // namespace

void LogLine(std::string_view text) {
  std::string line(text);
  // Control characters and DEL become '?' for the sink and for standard error alike, so each call
  // gives exactly one line.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (LogSink sink = g_sink.load()) {
    sink(line.c_str());
    return;
  }
  // The "name: " prefix is added only when a module name has been stored.
  std::string name = ModuleName();
  std::string out = (name.empty() ? std::string() : name + ": ") + line + "\n";
  // The line goes out in one write call; its result is ignored.
  ssize_t unused = ::write(STDERR_FILENO, out.data(), out.size());
  (void)unused;
}

void SetLogSink(LogSink sink) { g_sink.store(sink); }

}  // namespace lark::plugin
