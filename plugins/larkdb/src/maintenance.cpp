// The memory page, the re-read of the view tables and the shutdown.
#include "larkdb/maintenance.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "larkdb/reply_status.h"
#include "larkdb/request_counter.h"
#include "larkdb/view_tables.h"
#include "pluginlib/counted.h"
#include "pluginlib/cursor.h"
#include "pluginlib/output_file.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb {
namespace {

// Every path that gets its output file open ends with this, including a failed shutdown.
constexpr std::int32_t kDone = 200;

constexpr int kShutdownWaits = 5;
constexpr std::chrono::milliseconds kShutdownWait{200};
constexpr std::chrono::milliseconds kShutdownGrace{400};

}  // namespace

// Writes the heap size and then each labelled figure, in order, to outPath. Returns kNotFound when
// the file cannot be opened.
std::int32_t WriteMemoryPage(const char* outPath) {
  plugin::OutputFile out(outPath);
  if (!out.IsValid()) return kNotFound;
  const plugin::SessionStats stats = plugin::GetSessionStats();
  out.WriteInt(plugin::GetHeapBytes());
  const struct {
    std::string_view label;
    std::uint32_t value;
  } figures[] = {
      {"  Sessions=", stats.sessions},  {"  InUse=", stats.slotsInUse}, {"  Databases=", stats.databases},
      {"  Cursors=", stats.cursors},    {"  Errors=", stats.errors},
  };
  for (const auto& f : figures) {
    out.Write(f.label);
    out.WriteInt(f.value);
  }
  return kDone;
}

// The cursors sit in an inner scope, so both are closed before the output file is made. A re-read
// is forced only when both open. The output file is left empty.
std::int32_t RereadViewTables(const char* outPath) {
  {
    plugin::Cursor views(kViewsTable, false, kViewDatabase);
    plugin::Cursor links(kLinksTable, false, kViewDatabase);
    if (views.OpenStatus() == dbe::kOk && links.OpenStatus() == dbe::kOk) {
      views.ForceReread();
      links.ForceReread();
    }
  }
  plugin::OutputFile empty(outPath);
  return kDone;
}

// After the access check, TryShutDown is tried up to 6 times, once and then 5 more at 200 ms
// intervals. On success the unload flag is set after a 400 ms grace, while the counter lock is
// held.
std::int32_t ShutdownPlugin(SERVERDATA* sd, const char* outPath) {
  if (!plugin::CheckAccess(sd, "LARKDB", "SHUTDOWN", "SHUTDOWN", 0, 0)) return kUnauthorized;
  plugin::OutputFile out(outPath);
  if (!out.IsValid()) return kNotFound;
  // This request counts one; the counter closes only while no other runs.
  bool closed = TryShutDown();
  for (int i = 0; !closed && i < kShutdownWaits; ++i) {
    std::this_thread::sleep_for(kShutdownWait);
    closed = TryShutDown();
  }
  if (!closed) {
    out.Write("<h1>Shutdown FAILED</h1>\n");
    return kDone;
  }
  std::this_thread::sleep_for(kShutdownGrace);
  std::lock_guard guard(CounterLock());
  if (sd) SdSetUnload(sd, 1);
  out.Write("<h1>Shutdown Complete</h1>\n");
  return kDone;
}

}  // namespace lark::larkdb
