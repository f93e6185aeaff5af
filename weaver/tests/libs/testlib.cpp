// A template-function library for the engine's tests: functions "echo"
// (the argument text), "count" (calls so far), "block" (waits until the
// test releases it, then answers "done") and "waitfile" (makes the file
// its argument names + ".waiting", then waits up to 20 s for the file its
// argument names and answers "ready" or "late") and "holdfile" (the same,
// but when the connection is aborted meanwhile it makes the file +
// ".aborted" and answers "aborted");
// PAGEDONE counts its calls per connection. The Testlib* exports let a test read the counters and drive
// "block" in this very instance.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "lark/module.h"
#include "lark/template.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_released = false;
int g_blocked = 0;
int g_calls = 0;
int g_getTemplates = 0;
int g_pageDones[257] = {};

enum { kEcho = 1, kCount = 2, kBlock = 3, kWaitFile = 4, kHoldFile = 5 };

bool Exists(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0;
}

void Touch(const char* args, const char* suffix) {
  if (!args) return;
  std::string marker = std::string(args) + suffix;
  if (std::FILE* f = std::fopen(marker.c_str(), "a")) std::fclose(f);
}

int32_t Callback(SERVERDATA* sd, int32_t code, char* args, void* context, char* out) {
  if (code == kWaitFile || code == kHoldFile) {
    Touch(args, ".waiting");
    auto aborted = [sd, code] { return code == kHoldFile && sd && SdAbort(sd) != 0; };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(args) && !aborted() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (aborted()) {
      Touch(args, ".aborted");
      std::snprintf(out, 5120, "aborted");
      return 1;
    }
    std::snprintf(out, 5120, "%s", Exists(args) ? "ready" : "late");
    return 1;
  }
  std::unique_lock lock(g_mutex);
  ++g_calls;
  switch (code) {
    case kEcho:
      std::snprintf(out, 5120, "%s%s", args ? args : "", context ? " (context!)" : "");
      break;
    case kCount:
      std::snprintf(out, 5120, "%d", g_calls);
      break;
    case kBlock:
      ++g_blocked;
      g_cv.notify_all();
      g_cv.wait(lock, [] { return g_released; });
      --g_blocked;
      std::snprintf(out, 5120, "done");
      break;
  }
  return 1;
}

TokenEntry g_tokens[] = {
    {kEcho, "echo"}, {kCount, "count"}, {kBlock, "block"}, {kWaitFile, "waitfile"}, {kHoldFile, "holdfile"}};
TemplateType g_template = {Callback, "", 5, g_tokens, ""};

}  // namespace

LARK_EXPORT TemplateType* GETTEMPLATE(void) {
  std::lock_guard lock(g_mutex);
  ++g_getTemplates;
  return &g_template;
}

LARK_EXPORT void PAGEDONE(int32_t cid) {
  std::lock_guard lock(g_mutex);
  if (cid >= 0 && cid < 257) ++g_pageDones[cid];
}

LARK_EXPORT int TestlibPageDones(int cid) {
  std::lock_guard lock(g_mutex);
  return cid >= 0 && cid < 257 ? g_pageDones[cid] : -1;
}

LARK_EXPORT int TestlibGetTemplates(void) {
  std::lock_guard lock(g_mutex);
  return g_getTemplates;
}

// Waits until n calls of "block" wait; answers false after 10 s.
LARK_EXPORT int TestlibAwaitBlocked(int n) {
  std::unique_lock lock(g_mutex);
  return g_cv.wait_for(lock, std::chrono::seconds(10), [n] { return g_blocked >= n; });
}

LARK_EXPORT void TestlibRelease(void) {
  {
    std::lock_guard lock(g_mutex);
    g_released = true;
  }
  g_cv.notify_all();
}
