// One line of diagnostics from a library (a refused path, a page cut short).
// Lines go to standard error, prefixed with the module name, unless a sink
// is installed (the host routes them to its log; tests capture them).
#pragma once

#include <string_view>

namespace lark::plugin {

using LogSink = void (*)(const char* line);

void LogLine(std::string_view text);
// Installs a sink for this module's lines; null restores standard error.
void SetLogSink(LogSink sink);

}  // namespace lark::plugin
