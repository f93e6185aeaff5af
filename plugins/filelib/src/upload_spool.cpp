// The spool and extract files of uploads and the connections' raw marks.
#include "filelib/upload_spool.h"

#include <atomic>
#include <map>
#include <mutex>

#include "lark/serverdata.h"
#include "platform/file_io.h"
#include "support/global.h"

namespace lark::filelib {
namespace {

// Tracks each connection's raw upload and the two scratch files it uses, named from the connection
// id in the program folder: a WM file for the spool and an FM file for the extract. BeginRawSpool
// creates an empty spool and registers the post with its byte limit. AppendToSpool counts and
// appends each block, and marks the post failed once the limit would be passed or a write fails.
// EndRawPost forgets the post and empties both files. The map is guarded by g_lock, while the file
// writes happen outside it.
struct RawPost {
  int64_t limit = 0;
  int64_t bytes = 0;
  bool failed = false;
};

std::mutex g_lock;
std::map<int32_t, RawPost> g_raw;  // under g_lock
std::atomic<UploadWriteFn> g_spoolWriter{&platform::WriteAll};

std::string UploadFilePath(std::string_view prefix, int32_t cid) {
  return ProgramFolder() + std::string(prefix) + std::to_string(cid) + ".DAT";
}

void EmptyBoth(int32_t cid) {
  platform::EmptyExisting(SpoolPath(cid), kUploadFileMode);
  platform::EmptyExisting(ExtractPath(cid), kUploadFileMode);
}

}  // namespace

std::string SpoolPath(int32_t cid) { return UploadFilePath("WM", cid); }
std::string ExtractPath(int32_t cid) { return UploadFilePath("FM", cid); }

bool BeginRawSpool(int32_t cid, int64_t limit) {
  if (!platform::CreateEmptied(SpoolPath(cid), kUploadFileMode)) return false;
  std::lock_guard guard(g_lock);
  g_raw[cid] = RawPost{limit, 0, false};
  return true;
}

void AppendToSpool(int32_t cid, std::string_view block) {
  {
    std::lock_guard guard(g_lock);
    auto it = g_raw.find(cid);
    if (it == g_raw.end() || it->second.failed) return;
    RawPost& p = it->second;
    // The limit is checked before counting: with limit 100 and 90 bytes held, a 20-byte block
    // fails the post and is not written, and later blocks are ignored.
    if (p.bytes + static_cast<int64_t>(block.size()) > p.limit) {
      p.failed = true;
      return;
    }
    p.bytes += static_cast<int64_t>(block.size());
  }
  platform::UniqueFd fd = platform::OpenForAppend(SpoolPath(cid), kUploadFileMode);
  if (fd && WriteUploadBytes(fd.get(), block)) return;
  std::lock_guard guard(g_lock);
  if (auto it = g_raw.find(cid); it != g_raw.end()) it->second.failed = true;
}

bool IsRawPost(int32_t cid) {
  std::lock_guard guard(g_lock);
  return g_raw.count(cid) != 0;
}

bool RawPostFailed(int32_t cid) {
  std::lock_guard guard(g_lock);
  auto it = g_raw.find(cid);
  return it == g_raw.end() || it->second.failed;
}

void EndRawPost(int32_t cid) {
  {
    std::lock_guard guard(g_lock);
    if (g_raw.erase(cid) == 0) return;
  }
  EmptyBoth(cid);
}

void EmptyLeftUploadFiles() {
  // Empties the files of every id from 1 to LARK_MAX_SOCKETS, whether or not a post is registered.
  for (int32_t cid = 1; cid <= LARK_MAX_SOCKETS; ++cid) EmptyBoth(cid);
}

platform::UniqueFd CreateExtract(int32_t cid) { return platform::CreateEmptied(ExtractPath(cid), kUploadFileMode); }

// Passing null restores platform::WriteAll.
void SetUploadWriter(UploadWriteFn fn) { g_spoolWriter.store(fn ? fn : &platform::WriteAll); }

bool WriteUploadBytes(int fd, std::string_view bytes) { return g_spoolWriter.load()(fd, bytes); }

}  // namespace lark::filelib
