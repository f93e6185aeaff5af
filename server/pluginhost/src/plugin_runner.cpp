// The plug-in host's calls for the request engine.
#include "pluginhost/plugin_runner.h"

#include <algorithm>

#include "engine/resources.h"
#include "lark/plugin.h"
#include "platform/file_io.h"
#include "support/text.h"

namespace lark::server {
namespace {

// 0 reads as 404 and 1 as 200; any other value is the status.
int32_t StatusOf(int32_t result) {
  return result == LARK_RESULT_NOTFOUND ? 404 : result == LARK_RESULT_DONE ? 200 : result;
}

// The status of a call that had to finish before returning but answered LARK_RESULT_LATER anyway.
constexpr int32_t kSyncFailed = 500;

// A refused POSTBEGIN: an error status it names (400 to 599, such as 503
// when the plug-in has no form slot left) is sent; any other refusal is 404.
int32_t PostRefusalStatus(int32_t result) { return result >= 400 && result <= 599 ? result : 404; }

}  // namespace

// One SlotCall per connection id. Index 0 stays unused, so slots_[cid] serves cid 1 to kMaxSlots
// directly.
PluginRunner::PluginRunner(RequestEngine& engine, EngineEvents& events, std::string folder)
    : engine_(engine), events_(events), table_(std::move(folder)), slots_(kMaxSlots + 1) {}

PluginRunner::~PluginRunner() {
  // Slots whose call is still in progress keep their library mapped (the
  // table leaves it loaded).
  slots_.clear();
}

// Answers 0 with *plugin set, or the status to send. notify is false for "$RUN" tokens, so a load
// failure raises no notice from the template thread.
int32_t PluginRunner::AcquireFor(std::string_view path, bool notify, PluginRef* plugin) {
  const std::string name = PluginNameOf(path);
  if (name.empty()) return 404;
  PluginTable::Acquired a = table_.Acquire(name);
  switch (a.outcome) {
    case PluginTable::Outcome::kFound:
      *plugin = std::move(a.plugin);
      return 0;
    case PluginTable::Outcome::kFull:
      return 503;
    case PluginTable::Outcome::kLoadFailed:
      if (notify) events_.ErrorNotice("LoadLibrary Error: " + a.error);
      return 404;
    case PluginTable::Outcome::kMissing:
      break;
  }
  return 404;
}

void PluginRunner::FillBuffers(int cid) {
  SlotCall& call = slots_[static_cast<std::size_t>(cid)];
  // Both copies are bounded by their buffer's size.
  ShortToCharArray(call.url, engine_.Request(cid).url, sizeof call.url);
  ShortToCharArray(call.outPath, engine_.Reply(cid).file, sizeof call.outPath);
  // The slot's output file of an earlier connection must never go out as
  // this one's page.
  platform::RemoveFile(call.outPath);
}

// Once the layout has changed, entries may have moved, so every row is redrawn. Otherwise only the
// plug-in's own row is redrawn, and nothing at all when the plug-in is no longer in the table
// (EntryOf gives 0).
void PluginRunner::ShowRows(const PluginRef& plugin) {
  const uint64_t layout = table_.Layout();
  if (layout != shownLayout_) {
    shownLayout_ = layout;
    for (int entry = 1; entry <= kPluginEntries; ++entry) events_.ShowDLLRow(entry);
  } else if (int entry = table_.EntryOf(plugin)) {
    events_.ShowDLLRow(entry);
  }
}

Sock& PluginRunner::BeginCall(int cid, const PluginRef& plugin) {
  // The buffers are filled, and the old output file removed, before the plug-in is held by the
  // slot.
  FillBuffers(cid);
  slots_[static_cast<std::size_t>(cid)].plugin = plugin;
  ShowRows(plugin);
  Sock& s = engine_.Sockets().Slot(cid);
  // Sync 0 lets the plug-in answer LARK_RESULT_LATER and finish on a worker thread.
  SdSetSync(&s.sd, 0);
  engine_.Sockets().EnterCall(cid);
  return s;
}

int32_t PluginRunner::RefuseCall(const PluginRef& plugin) {
  table_.Release(plugin, false);
  ShowRows(plugin);
  return 404;
}

void PluginRunner::EndCall(int cid) {
  SlotCall& call = slots_[static_cast<std::size_t>(cid)];
  Sock& s = engine_.Sockets().Slot(cid);
  // The plug-in may have filled the whole buffer, so it is terminated before being read as a
  // string.
  call.outPath[sizeof call.outPath - 1] = '\0';
  engine_.Reply(cid).file = call.outPath;
  // Moving the reference out leaves the slot holding nothing. A later 1027 for this slot therefore
  // finds no call (see PageFinished) and ends nothing twice.
  PluginRef plugin = std::move(call.plugin);
  // The entry is unloaded once idle only when the plug-in set its Unload flag to 1.
  table_.Release(plugin, SdUnload(&s.sd) == 1);
  ShowRows(plugin);
}

// --- pages -------------------------------------------------------------------

int32_t PluginRunner::CallPluginPage(int cid) {
  SlotCall& call = slots_[static_cast<std::size_t>(cid)];
  SlotState& st = engine_.State(cid);
  const std::string& url = engine_.Request(cid).url;
  st.library = PluginNameOf(url);
  Log(cid, "Calling " + st.library + " - " + url);
  PluginRef plugin;
  // The library name is logged even when the call is then refused.
  if (int32_t refused = AcquireFor(url, true, &plugin)) return refused;
  if (!plugin->makePage) {
    return RefuseCall(plugin);
  }
  Sock& s = BeginCall(cid, plugin);
  // On LARK_RESULT_LATER the busy count, the in-call mark and the slot's hold on the library all
  // stay as they are. The page is finished by PageFinished when the worker's 1027 arrives.
  s.busy.fetch_add(1);
  const int32_t r = plugin->makePage(&s.sd, call.url, call.outPath);
  if (r == LARK_RESULT_LATER) {
    CountResource(kThreadsStarted);
    return r;
  }
  s.busy.fetch_sub(1);
  engine_.Sockets().LeaveCall(cid);
  EndCall(cid);
  return StatusOf(r);
}

void PluginRunner::PageFinished(int cid) {
  SlotCall& call = slots_[static_cast<std::size_t>(cid)];
  // A 1027 for a slot with no call in progress changes nothing here.
  if (!call.plugin) return;
  table_.CountThread(call.plugin);
  EndCall(cid);
}

int32_t PluginRunner::RunPluginToken(std::string_view argument, int cid, char* outPath) {
  // Any cid outside 1 to kMaxSlots, or a null outPath, answers 404 before any plug-in is acquired.
  if (cid < 1 || cid > kMaxSlots || !outPath) return 404;
  PluginRef plugin;
  if (int32_t refused = AcquireFor(argument, false, &plugin)) return refused;
  if (!plugin->makePage) {
    table_.Release(plugin, false);
    return 404;
  }
  char url[kUrlBuf];
  ShortToCharArray(url, argument, kMaxLine + 1);
  // outPath comes from the caller: it is terminated before being used as a path, and again after
  // the plug-in has written into it.
  outPath[LARK_PATH_BUF - 1] = '\0';
  platform::RemoveFile(outPath);
  Sock& s = engine_.Sockets().Slot(cid);
  // Sync is forced to 1 for the call, so the plug-in must finish before it returns. The caller's
  // value is put back afterwards (restored at the end).
  const int32_t sync = SdSync(&s.sd);
  SdSetSync(&s.sd, 1);
  // The slot may already be in a call on the server thread, so its earlier in-call value is kept
  // and restored rather than cleared.
  const uint8_t inCall = s.inCall.exchange(1);
  s.busy.fetch_add(1);
  int32_t r = plugin->makePage(&s.sd, url, outPath);
  s.busy.fetch_sub(1);
  outPath[LARK_PATH_BUF - 1] = '\0';
  s.inCall.store(inCall);
  // The plug-in's Unload flag is not honoured for a token: the release never asks for an unload.
  table_.Release(plugin, false);
  SdSetSync(&s.sd, sync);
  if (r == LARK_RESULT_LATER) r = kSyncFailed;
  return StatusOf(r);
}

// --- POST ----------------------------------------------------------------------

int32_t PluginRunner::BeginPluginPost(int cid) {
  SlotCall& call = slots_[static_cast<std::size_t>(cid)];
  SlotState& st = engine_.State(cid);
  RequestRec& req = engine_.Request(cid);
  // Both body counters start from zero for each POST, because the slot's SlotCall is reused across
  // connections.
  req.postBytesReceived = 0;
  call.postConsumed = 0;
  Log(cid, "PostBegin");
  st.library = PluginNameOf(req.url);
  Log(cid, "Calling " + st.library + " - " + req.url);
  Log(cid, "File In " + engine_.Reply(cid).file);
  PluginRef plugin;
  if (int32_t refused = AcquireFor(req.url, true, &plugin)) return refused;
  // A body must be able to end: all three entry points or none.
  if (!plugin->postBegin || !plugin->postResume || !plugin->postEnd) {
    return RefuseCall(plugin);
  }
  Sock& s = BeginCall(cid, plugin);
  CountResource(kPostsBegun);
  // postInProgress is set before POSTBEGIN, so EndPluginPost still sends POSTEND (with Abort)
  // after a refusal.
  st.postInProgress = true;
  const int32_t r = plugin->postBegin(&s.sd, cid, call.url, call.outPath);
  // Only the in-call mark ends here. The slot keeps the library until EndPluginPost, whether
  // POSTBEGIN accepted or refused.
  engine_.Sockets().LeaveCall(cid);
  // A refused POST keeps its library until the connection closes: the
  // plug-in then gets its POSTEND with Abort set.
  return r == 1 ? 0 : PostRefusalStatus(r);
}

void PluginRunner::ResumePluginPost(int cid, bool* end) {
  SlotCall& call = slots_[static_cast<std::size_t>(cid)];
  Sock& s = engine_.Sockets().Slot(cid);
  RequestRec& req = engine_.Request(cid);
  Log(cid, "PostResume");
  *end = false;
  // With no call, no POSTRESUME entry or no receive queue, nothing is consumed and end stays
  // false.
  if (!call.plugin || !call.plugin->postResume || !s.receive) return;
  ByteQueue& queue = *s.receive;
  const std::size_t avail = queue.size();
  // postBytesReceived counts every byte that arrived, including any beyond Content-length.
  req.postBytesReceived += static_cast<int32_t>(avail);
  const bool hasLength = req.contentLength != kNoContentLength;
  std::size_t take = avail;
  if (hasLength) {
    // remaining is clamped at 0. For example, with Content-length 10 and 20 bytes queued, take is
    // 10, and the other 10 are dropped by the Reset below.
    const int64_t remaining = std::max<int64_t>(0, req.contentLength - call.postConsumed);
    take = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(avail), remaining));
  }
  call.postConsumed += static_cast<int64_t>(take);
  std::size_t pass = take;
  // A form body that is not multipart ends with the block whose last byte
  // is LF; that LF and a CR before it are not passed on.
  if (!req.multipart) {
    // For example, "a=1&b=2\r\n" (take 9): the LF ends the body and leaves 8 bytes, then the CR is
    // dropped, so 7 bytes are passed on.
    if (pass > 0 && queue.data()[pass - 1] == '\n') {
      *end = true;
      --pass;
    }
    if (pass > 0 && queue.data()[pass - 1] == '\r') --pass;
  }
  // Reaching Content-length ends the body even without a final LF.
  if (hasLength && call.postConsumed >= req.contentLength) *end = true;
  Log(cid, "Content: [" + std::to_string(pass) + ":" + std::to_string(req.postBytesReceived) + ":" +
               std::to_string(hasLength ? req.contentLength : 0) + "]");
  engine_.Sockets().EnterCall(cid);
  // A block with nothing left to pass (such as an empty body) never calls POSTRESUME, so the
  // plug-in sees zero blocks.
  if (pass > 0)
    call.plugin->postResume(&s.sd, cid, const_cast<char*>(queue.data()), static_cast<int32_t>(pass));
  engine_.Sockets().LeaveCall(cid);
  // The whole queue is emptied, including any bytes that were not passed on.
  queue.Reset();
}

int32_t PluginRunner::EndPluginPost(int cid) {
  SlotCall& call = slots_[static_cast<std::size_t>(cid)];
  SlotState& st = engine_.State(cid);
  Sock& s = engine_.Sockets().Slot(cid);
  Log(cid, "PostEnd");
  // Without a POST begun there is no POSTEND, so the request answers 404.
  if (!call.plugin || !call.plugin->postEnd || !st.postInProgress) return 404;
  // An aborted body must be finished at once, so Sync is forced and POSTEND cannot hand the work
  // to a worker.
  if (SdAbort(&s.sd) == 1) SdSetSync(&s.sd, 1);
  engine_.Sockets().EnterCall(cid);
  CountResource(kPostsEnded);
  s.busy.fetch_add(1);
  int32_t r = call.plugin->postEnd(&s.sd, cid, call.outPath);
  // Only a call that is not synchronous may defer to a worker. A synchronous LARK_RESULT_LATER
  // becomes 500 and the call ends right here.
  if (r == LARK_RESULT_LATER && SdSync(&s.sd) == 0) {
    CountResource(kThreadsStarted);
  } else {
    if (r == LARK_RESULT_LATER) r = kSyncFailed;
    s.busy.fetch_sub(1);
    engine_.Sockets().LeaveCall(cid);
    EndCall(cid);
  }
  Log(cid, "File Out " + engine_.Reply(cid).file);
  // Every path that gets this far clears the flag, so a second end for the same body answers 404.
  st.postInProgress = false;
  // A deferred end is passed on as LARK_RESULT_LATER itself, not mapped to a status.
  return r == LARK_RESULT_LATER ? r : StatusOf(r);
}

void PluginRunner::UnloadDLL(int entry) {
  // UnloadEntry may only mark a busy entry for later. The rows are then redrawn as in ShowRows,
  // but by entry number, because there is no reference to the plug-in here.
  table_.UnloadEntry(entry);
  const uint64_t layout = table_.Layout();
  if (layout != shownLayout_) {
    shownLayout_ = layout;
    for (int e = 1; e <= kPluginEntries; ++e) events_.ShowDLLRow(e);
  } else {
    events_.ShowDLLRow(entry);
  }
}

}  // namespace lark::server
