// Attachment and library state: the loading contract's init and exit,
// GetDLLVer, LoadServer, UnLoadServer, GetMemoryUsed and GetServerHwnd.
#include "added_lines.h"
#include "attachment.h"
#include "lark/hostapi.h"
#include "lark/module.h"
#include "realm_store.h"
#include "support/counting_alloc.h"

namespace lark::hostapi {
namespace {

constexpr int64_t kIdleMinutes = 15;

// The server calls this through kServices. The Hold keeps the server attached for the whole call.
// Having no server, or any exception, counts as 0 removed.
int32_t ExpireIdleUsers() {
  try {
    Hold h;
    if (!h.attached()) return 0;
    return TheRealmStore().Expire(h.view()->NowMs(), kIdleMinutes);
  } catch (...) {
    return 0;
  }
}

constexpr LibraryServices kServices{&ExpireIdleUsers};

// Runs inside SetAttachment's exclusive lock. The old view is unbound and its lists freed before
// new lists are sized from next's MaxSockets. If Create throws, next is never bound.
void OnAttachmentChange(ServerView* previous, ServerView* next) {
  if (previous) {
    previous->BindLibrary(nullptr);
    TheAddedLines().Free();
  }
  if (next) {
    TheAddedLines().Create(next->MaxSockets());
    next->BindLibrary(&kServices);
  }
}

}  // namespace
}  // namespace lark::hostapi

using namespace lark::hostapi;

LARK_EXPORT int LarkModuleInit(void) {
  lark::mem::SetAllocatorName("HostApi");
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) {}

uint8_t GetDLLVer(int32_t* major, int32_t* minor) {
  if (major) *major = 1;
  if (minor) *minor = 0;
  // Always reports version 1.0; the return is 0 while a server is attached and 1 otherwise.
  Hold h;
  return h.attached() ? 0 : 1;
}

void LoadServer(void* server) {
  try {
    SetAttachment(static_cast<ServerView*>(server), &OnAttachmentChange);
  } catch (...) {
    // The lists could not be made: the library stays detached.
  }
}

void UnLoadServer(void) {
  try {
    SetAttachment(nullptr, &OnAttachmentChange);
  } catch (...) {
  }
}

// The allocator's total, truncated to 32 bits.
int32_t GetMemoryUsed(void) { return static_cast<int32_t>(lark::mem::GetAllocatedMemory()); }

MsgHandle GetServerHwnd(void) {
  Hold h;
  return h.attached() ? h.view()->Window() : HOSTAPI_NO_SERVER;
}
