// Binding to the page-script engine, and the server's template pass.
#include "engine/script_host.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/request_engine.h"
#include "engine/resources.h"
#include "platform/file_io.h"
#include "platform/path_watch.h"
#include "support/counting_alloc.h"
#include "support/settings.h"
#include "support/text.h"

namespace lark::server {
namespace {

// Binds the page-script engine, loaded from a shared library, and drives the template pass for
// each connection slot. Load resolves the engine's entry points and registers two path aliases,
// and Unload clears every pointer before the library is unloaded. RunTemplate starts a pass on the
// engine's thread when it can, with TemplateFinished handling the later result, and otherwise runs
// it synchronously; both paths end in DeleteRunFiles. Per-slot counters number the RUN files that
// $RUN tokens produce. A per-slot list guarded by lateLock_ holds files that failed plug-ins may
// still write, so they can be removed later.
bool ValidSlot(int cid) { return cid >= LARK_MIN_CID && cid <= LARK_MAX_SOCKETS; }

}  // namespace

WeaverBinding::WeaverBinding(std::string folder) : folder_(std::move(folder)) {
  // Each counter starts at 1, so a slot's first run file is RUN<cid>-1, and DeleteRunFiles removes
  // the numbers from 1 up to, but not including, the counter.
  for (auto& c : runCounters_) c.store(1);
}

WeaverBinding::~WeaverBinding() = default;

bool WeaverBinding::Load(const std::string& dataDir, const std::string& dbDir) {
  // An engine kept loaded over a stop (its pages still ran) is the one the
  // next start uses.
  if (!lib_) lib_ = platform::Library::Load("WEAVER32.DLL", nullptr, folder_);
  if (!lib_) return false;
  checkPassword_ = lib_.Get<CheckPasswordFn>("CHECKPASSWORD");
  securityCheck_ = lib_.Get<SecurityCheckFn>("SECURITYCHECK");
  addAlias_ = lib_.Get<AddAliasFn>("ADDALIAS");
  dbInitialize_ = lib_.Get<DbInitializeFn>("DBINITIALIZE");
  makeFile_ = lib_.Get<MakeFileFn>("MAKEFILE");
  makeFileThread_ = lib_.Get<MakeFileThreadFn>("MAKEFILETHREAD");
  // heapSize_ is stored atomically, unlike the other pointers, because Resource(-3) loads it from
  // the template's thread.
  heapSize_.store(lib_.Get<HeapSizeFn>("GETHEAPSIZE"));
  // The counters restart at 1 on each load, so run numbers begin again after a restart.
  for (auto& c : runCounters_) c.store(1);
  if (addAlias_) {
    // The engine takes writable char pointers, so the texts are copied into local strings first;
    // for example, dataDir "/srv/data/" gives the parameter "PATH:/srv/data/".
    std::string larkspire = "Larkspire", larkDb = "LarkDB";
    std::string dataParams = "PATH:" + dataDir, dbParams = "PATH:" + dbDir;
    addAlias_(larkspire.data(), dataParams.data());
    addAlias_(larkDb.data(), dbParams.data());
  }
  return true;
}

void WeaverBinding::Unload() {
  // The pointers are cleared before the library goes, and each wrapper below checks its pointer
  // before calling it.
  checkPassword_ = nullptr;
  securityCheck_ = nullptr;
  addAlias_ = nullptr;
  dbInitialize_ = nullptr;
  makeFile_ = nullptr;
  makeFileThread_ = nullptr;
  heapSize_.store(nullptr);
  lib_.Unload();
}

bool WeaverBinding::CheckPassword(std::string_view login, std::string_view password) {
  if (!checkPassword_) return false;
  // The copies give the engine NUL-terminated, writable buffers, which a string_view does not
  // promise.
  std::string l(login), p(password);
  return checkPassword_(l.data(), p.data()) != 0;
}

bool WeaverBinding::SecurityCheck(SERVERDATA* sd, std::string_view dirKey) {
  if (!securityCheck_) return false;
  // Texts of the call's own: the engine may write into them.
  char module[] = "SERVER", action[] = "GET";
  // The directory key is held in a member buffer that the engine may write into; access counts as
  // allowed only when the engine returns exactly 1.
  resource_.assign(dirKey);
  return securityCheck_(sd, module, resource_.data(), action, 0, 1) == 1;
}

void WeaverBinding::InitDatabase(const std::string& programDir) {
  if (!dbInitialize_) return;
  std::string home = programDir;
  dbInitialize_(home.data());
}

// --- the template pass -------------------------------------------------------

std::string WeaverBinding::TempDir() const { return engine_ ? engine_->Config().tempDir : std::string(); }

// No separator is added, so tempDir "/tmp/" and cid 7 give "/tmp/TEMP7.HTM".
std::string WeaverBinding::OutputPath(int cid) const { return TempDir() + "TEMP" + std::to_string(cid) + ".HTM"; }

int32_t WeaverBinding::NextRunNumber(int cid) {
  if (!ValidSlot(cid)) return 1;
  // fetch_add returns the value before the increment, so numbers go 1, 2, 3; an invalid slot
  // always gets 1 and touches no counter.
  return runCounters_[static_cast<std::size_t>(cid)].fetch_add(1);
}

void WeaverBinding::DeleteRunFiles(int cid) {
  if (!ValidSlot(cid)) return;
  // exchange resets the counter to 1 and returns the next unused number: with the counter at 4,
  // files 1 to 3 are removed.
  const int32_t last = runCounters_[static_cast<std::size_t>(cid)].exchange(1);
  const std::string prefix = TempDir() + "RUN" + std::to_string(cid) + "-";
  for (int32_t k = 1; k < last; ++k) platform::RemoveFile(prefix + std::to_string(k) + ".HTM");
  std::lock_guard lock(lateLock_);
  // Late files whose removal succeeds leave the list; those not yet on disk stay there for the
  // slot's next DeleteRunFiles.
  std::erase_if(lateRunFiles_[static_cast<std::size_t>(cid)],
                [](const std::string& file) { return platform::RemoveFile(file); });
}

bool WeaverBinding::RunTemplate(int cid) {
  if (!engine_ || !makeFile_ || !ValidSlot(cid)) return false;
  std::unique_ptr<TemplateRec>& rec = records_[static_cast<std::size_t>(cid)];
  // One record is made per slot and reused; it holds the token table, the output path and the
  // context whose address the engine hands back to the token callback.
  if (!rec) {
    // nothrow new turns an out-of-memory condition into a failed pass instead of an exception.
    rec.reset(new (std::nothrow) TemplateRec{ServerTokenTable(), {}, {cid, this}});
    if (!rec) return false;
  }
  ReplyRec& reply = engine_->Reply(cid);
  // The path must fit, with its NUL, in the engine's fixed Path array, so a path of exactly sizeof
  // Path characters is refused.
  if (reply.file.size() >= sizeof rec->tpl.Path) {
    engine_->Events().LogLine(cid, "No template pass: the path is too long: " + reply.file);
    return false;
  }
  rec->outPath = OutputPath(cid);
  ShortToCharArray(rec->tpl.Path, reply.file, sizeof rec->tpl.Path);
  Sock& s = engine_->Sockets().Slot(cid);
  // busy keeps the slot from being released or timed out while the engine works, and EnterCall
  // stops Touch from refreshing the idle time.
  s.busy.fetch_add(1);
  engine_->Sockets().EnterCall(cid);
  if (makeFileThread_) {
    // -1 means the threaded start was not taken, and the synchronous call below is tried; any
    // other value means the pass is under way, with busy and the call mark still held.
    const int32_t r = makeFileThread_(&s.sd, &rec->tpl, &rec->context.cid, rec->outPath.c_str(), cid,
                                      engine_->Window());
    if (r != -1) return true;
  }
  // Synchronous result: 1 means the output was written and 0 means 404; any other value leaves the
  // reply as it was.
  const int32_t r = makeFile_(&s.sd, &rec->tpl, &rec->context.cid, rec->outPath.c_str());
  if (r == 1) {
    reply.file = rec->outPath;
    engine_->PageFileFailed(cid, rec->outPath);
  } else if (r == 0) {
    reply.status = 404;
  }
  // The synchronous path undoes what was taken above: the run files, the call mark and one busy
  // count. false tells the caller that no pass is pending.
  DeleteRunFiles(cid);
  engine_->Sockets().LeaveCall(cid);
  // The check keeps busy from going below zero.
  if (s.busy.load() > 0) s.busy.fetch_sub(1);
  return false;
}

void WeaverBinding::TemplateFinished(int cid, intptr_t result) {
  if (!engine_ || !ValidSlot(cid)) return;
  const std::unique_ptr<TemplateRec>& rec = records_[static_cast<std::size_t>(cid)];
  if (!rec) return;
  ReplyRec& reply = engine_->Reply(cid);
  // 1 means the output is ready; 0 becomes 404, and any other value is used directly as the
  // status, for example 500.
  if (result == 1) {
    reply.file = rec->outPath;
    // Opened once: the head takes its size and the send its descriptor.
    int64_t size = 0;
    // PageFileFailed is asked first, and when it reports a failure the error reply takes the place
    // of the file.
    if (engine_->PageFileFailed(cid, rec->outPath)) {
      // Not sent: the error answers instead.
    } else if (platform::UniqueFd fd = OpenOutput(*rec, cid, &size)) {
      // keepAfterSend is set, so after the send the descriptor can be kept for this slot's next
      // pass through TakeKeptFile.
      engine_->Sockets().PrepareFile(cid, reply.file, std::move(fd), size, true);
    } else if (!platform::FileExists(reply.file)) {
      // A 404 is set only when the file does not exist at all; a file that exists but would not
      // open leaves the status unchanged.
      reply.status = 404;
    }
  } else {
    reply.status = result == 0 ? 404 : static_cast<int32_t>(result);
  }
  DeleteRunFiles(cid);
}

// The descriptor kept from the slot's last send is reused only when the watch's generation is
// unchanged, the watch still covers the path, and the descriptor is still that name's regular
// file; otherwise the watch is registered again and the file is reopened.
platform::UniqueFd WeaverBinding::OpenOutput(TemplateRec& rec, int cid, int64_t* size) {
  platform::PathWatch& watch = engine_->Watch();
  platform::UniqueFd fd = engine_->Sockets().TakeKeptFile(cid, rec.outPath);
  if (fd && rec.outWatched && watch.Generation() == rec.outGeneration && watch.Covers(rec.outPath) &&
      platform::StillNamedRegular(fd.get(), size))
    return fd;
  fd.reset();
  // The watch stands before the open, so a later change of the name is seen.
  rec.outWatched = watch.Add(rec.outPath, platform::PathWatch::What::kFolder);
  rec.outGeneration = watch.Generation();
  return platform::OpenRegularForReading(rec.outPath, size);
}

// --- the server's tokens, on the template's thread ---------------------------------

std::string WeaverBinding::NextRunFile(int cid) {
  // Each call takes a new run number: the third $RUN on slot 5 with a fresh counter gives
  // <tempDir>RUN5-3.HTM.
  return TempDir() + "RUN" + std::to_string(cid) + "-" + std::to_string(NextRunNumber(cid)) + ".HTM";
}

int32_t WeaverBinding::RunPlugin(std::string_view argument, int cid, char* outPath) {
  if (!engine_ || !ValidSlot(cid)) return 404;
  // The name is copied before the call, because outPath is a writable buffer that the call
  // receives.
  std::string file(outPath);
  const int32_t status = engine_->Plugins().RunPluginToken(argument, cid, outPath);
  if (status != 200) {
    // A plug-in that broke off may write the file yet: it is deleted when
    // it appears (kept for a few names per slot).
    constexpr std::size_t kLateKept = 16;
    platform::RemoveFile(file);
    std::lock_guard lock(lateLock_);
    std::vector<std::string>& late = lateRunFiles_[static_cast<std::size_t>(cid)];
    // A name already in the list is not added again.
    if (std::find(late.begin(), late.end(), file) == late.end()) late.push_back(std::move(file));
    // Beyond 16 names, the oldest is dropped and is no longer removed later.
    if (late.size() > kLateKept) late.erase(late.begin());
  }
  return status;
}

std::string WeaverBinding::Resource(int32_t n) {
  // Numbers 0 to kResourceCount-1 are the server's counters and the negative numbers below are
  // gauges; any other number gives an empty text.
  if (n >= 0 && n < kResourceCount) return std::to_string(ResourceCount(n));
  switch (n) {
    case -1:
      // The counting allocator's total, cast to 32 bits.
      return std::to_string(static_cast<int32_t>(mem::GetAllocatedMemory()));
    case -2:
      return engine_ ? std::to_string(engine_->Interface().MemoryUsed()) : std::string();
    case -3:
      // The text is empty when the engine is unloaded or has no heap-size entry.
      if (HeapSizeFn heap = heapSize_.load()) return std::to_string(heap());
      return {};
    case -4:
      return std::to_string(RefusedCount());
    case -5:
      return engine_ ? std::to_string(settings::ReadInt(engine_->HttpServ(), settings::kResetCount)) : std::string();
    default:
      return {};
  }
}

}  // namespace lark::server
