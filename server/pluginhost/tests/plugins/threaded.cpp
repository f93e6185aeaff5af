// A test plug-in that finishes its pages on a worker thread of its own and
// posts 1027 to the server's posting handle. Its exit function joins every
// worker, so it is never unmapped while one runs. Modes:
//   (any)      the worker waits 20 ms, writes the page and posts result 1
//   unload     the same, and asks to be unloaded
//   hold       the worker waits until the file "release" appears in the
//              temp folder (or the connection is aborted)
//   bad        answers 2 even when Sync is set, and posts nothing
// With Sync set (a "$RUN" token) the page is written before it returns.
#include <atomic>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "common.h"

using namespace testplugin;

namespace {

std::mutex g_lock;
std::vector<std::thread> g_workers;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void Page(const char* outPath, const std::string& url) { WriteText(outPath, "<p>THREADED " + Escaped(url) + "</p>"); }

}  // namespace

LARK_EXPORT void LarkModuleExit(void) {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(g_lock);
    workers.swap(g_workers);
  }
  for (std::thread& t : workers) t.join();
  FreeHost();
}

LARK_EXPORT int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) {
  const std::string mode = Mode(url);
  if (mode == "bad") return LARK_RESULT_LATER;
  if (SdSync(sd) == 1) {
    Page(outPath, url);
    return LARK_RESULT_DONE;
  }
  MsgHandle server = HostFn<decltype(&::GetServerHwnd)>("GetServerHwnd")();
  if (server == HOSTAPI_NO_SERVER) return LARK_RESULT_NOTFOUND;
  if (mode == "unload") SdSetUnload(sd, 1);
  const std::string release = std::string(sd->TempDir) + "release";
  const int32_t cid = sd->Cid;
  std::lock_guard lock(g_lock);
  g_workers.emplace_back([=, u = std::string(url)] {
    if (mode == "hold") {
      while (!Exists(release) && SdAbort(sd) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (SdAbort(sd) == 0) Page(outPath, u);
    PostMessage(server, WM_PAGEDONE, static_cast<uintptr_t>(cid), SdAbort(sd) == 0 ? 1 : 0);
  });
  return LARK_RESULT_LATER;
}
