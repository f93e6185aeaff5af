// A stand-in outside log library for the tests: counts its calls.
#include <atomic>

#include "lark/module.h"

namespace {
std::atomic<int> g_started{0}, g_stopped{0}, g_written{0}, g_lastCid{0};
}

LARK_EXPORT int LogIsStarted() { return 1; }
LARK_EXPORT void StartLog() { ++g_started; }
LARK_EXPORT void StopLog() { ++g_stopped; }
LARK_EXPORT void LogWrite(int cid) {
  ++g_written;
  g_lastCid = cid;
}
// For the test: started, stopped, written, last cid.
LARK_EXPORT void FakeLogCounts(int* out) {
  out[0] = g_started;
  out[1] = g_stopped;
  out[2] = g_written;
  out[3] = g_lastCid;
}
