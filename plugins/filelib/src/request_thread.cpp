// The request on a one-off thread or on the caller's.
#include "filelib/request_thread.h"

#include <cstring>
#include <optional>
#include <string>

#include "filelib/pages.h"
#include "filelib/upload_spool.h"
#include "kzbind/session_pool.h"
#include "lark/plugin.h"
#include "pluginlib/one_off_request.h"
#include "pluginlib/session_no_wait.h"
#include "pluginlib/session_pool.h"
#include "pluginlib/thread_job.h"

namespace lark::filelib {
namespace {

constexpr int kEngineTries = 15;

void CopyOut(const std::string& path, char* outPath) {
  if (!outPath) return;
  std::strncpy(outPath, path.c_str(), LARK_PATH_BUF - 1);
  outPath[LARK_PATH_BUF - 1] = '\0';
}

// Both sessions taken: the command's result; 404 without an engine session.
int32_t RunWithEngine(SERVERDATA* sd, std::string_view url, std::string& out, int32_t postCid,
                      const FileServices& services, int engineTries) {
  const int slot = kzbind::WaitForEngineSession(engineTries);
  if (slot < 0) return 404;
  const int32_t result = RunFileCommand(sd, slot, url, out, postCid, services);
  kzbind::ReleaseEngineSession(slot);
  return result;
}

// The command with a database session (waited for on a one-off thread;
// 502 without one) and an engine session; the output path it chose goes
// back into `liveOut`, the caller's buffer.
int32_t RunWithSessions(const plugin::RequestCall& call, const FileServices& services, char* liveOut) {
  const bool here = call.place == plugin::RequestPlace::kCaller;
  std::string out = call.outPath;
  int32_t result = 502;
  {
    plugin::ScopedSessionSlot db(here ? 0 : 1);
    if (!db) return result;
    // On the caller's thread nothing waits for another connection's write.
    std::optional<plugin::SessionNoWait> noWait;
    if (here) noWait.emplace();
    result = RunWithEngine(call.sd, call.url, out, call.postCid, services, here ? 0 : kEngineTries);
  }
  CopyOut(out, liveOut);
  return result;
}

}  // namespace

int32_t MakeFilePage(SERVERDATA* sd, std::string_view url, char* outPath, int32_t postCid,
                     const FileServices& services, plugin::WorkerPool& pool, MsgHandle notify) {
  return plugin::StartRequest(
      sd, url, outPath ? outPath : "", postCid, services, pool, notify,
      [outPath](const plugin::RequestCall& call, const FileServices& s) {
        return RunWithSessions(call, s, outPath);
      },
      [](int32_t postCid, const FileServices&) {
        if (postCid != plugin::ThreadJob::kNoPostSlot) EndRawPost(postCid);
      });
}

}  // namespace lark::filelib
