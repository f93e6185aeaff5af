// Page jobs: the description of a page request that a plug-in finishes on a
// thread of its own. A job is shared between the request's starter and the
// thread that runs it, and owns copies of everything it reads: the url, the
// output path, the posted form (when it has one) and the connection record
// with the texts its pointers reach. A thread that outlives its caller
// (a synchronous wait that ran out) so never reads buffers the server has
// given to the next connection.
//
// Which record the page runs on is the plug-in's choice: a request that a
// thread finishes with 1027 runs on the live record (Live()), which the
// server keeps for the connection until that 1027; a synchronous run whose
// caller may give up runs on the copy (Record()). A caller that gives up
// abandons the job: the copy's Abort is set, and CopyPageJobFlags no longer
// reaches the live record.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "lark/serverdata.h"
#include "pluginlib/counted.h"
#include "pluginlib/form_type.h"

namespace lark::plugin {

// The result a job answers until its thread stores one.
inline constexpr int32_t kPageJobNoResult = 502;

class PageJob {
 public:
  // Use CreatePageJob; public for the shared allocation only.
  PageJob(SERVERDATA* live, int32_t postCid, int32_t notify) noexcept;
  ~PageJob();
  PageJob(const PageJob&) = delete;
  PageJob& operator=(const PageJob&) = delete;

  // The server's record of the connection.
  SERVERDATA* Live() const noexcept { return live_; }
  // The job's own copy of it, pointers aimed at the job's buffers.
  SERVERDATA* Record() noexcept { return &record_; }
  const char* Url() const noexcept { return url_.get(); }
  // A LARK_PATH_BUF buffer the page may rewrite.
  char* OutPath() noexcept { return outPath_; }
  // The connection whose posted form the job owns, -1 when none.
  int32_t PostCid() const noexcept { return postCid_; }
  // The posted form, held for the job's life; null when none.
  const std::shared_ptr<FormType>& Form() const noexcept { return form_; }

  int32_t Result() const noexcept { return result_.load(); }
  void SetResult(int32_t result) noexcept { result_.store(result); }
  // 1 when the thread posts the completion message 1027 when done.
  int32_t Notify() const noexcept { return notify_.load(); }
  void SetNotify(int32_t notify) noexcept { notify_.store(notify); }
  bool Abandoned() const noexcept;

 private:
  friend std::shared_ptr<PageJob> CreatePageJob(SERVERDATA*, std::string_view, std::string_view, int32_t,
                                                int32_t) noexcept;
  friend void FreePageJob(PageJob&, bool) noexcept;
  friend void AbandonPageJob(PageJob&) noexcept;
  friend void CopyPageJobFlags(PageJob&) noexcept;

  SERVERDATA* live_;
  SERVERDATA record_{};
  char tempDir_[LARK_PATH_BUF] = {};
  char loginName_[LARK_NAME_BUF] = {};
  char password_[LARK_NAME_BUF] = {};
  char sentName_[LARK_NAME_BUF] = {};
  CountedBuffer url_;
  char outPath_[LARK_PATH_BUF] = {};
  int32_t postCid_;
  std::shared_ptr<FormType> form_;
  std::atomic<int32_t> result_{kPageJobNoResult};
  std::atomic<int32_t> notify_;
  mutable std::mutex lock_;
  bool abandoned_ = false;  // guarded by lock_
  bool postFreed_ = false;  // guarded by lock_
};

// A new job for sd's connection with copies of url, outPath (cut to
// LARK_PATH_BUF - 1 bytes) and the connection record, the form of
// postCid (-1 for none), result 502; recorded in the connection's entry of
// the table, in place of an earlier job of that connection (a thread that
// holds the earlier one keeps it intact). Null when sd is null, its Cid is
// outside 0 to 255, or memory is short.
std::shared_ptr<PageJob> CreatePageJob(SERVERDATA* sd, std::string_view url, std::string_view outPath,
                                       int32_t postCid, int32_t notify) noexcept;
// The job recorded for cid, or null.
std::shared_ptr<PageJob> PageJobOf(int32_t cid) noexcept;
// When the job owns a posted form and freePost is set, empties the POST
// slot that holds that form (once); a later form of the same connection
// index stays. The job keeps its own reference to the form.
void FreePageJob(PageJob& job, bool freePost) noexcept;
// Marks the job abandoned and sets the copy's Abort.
void AbandonPageJob(PageJob& job) noexcept;
// Writes the copy's NoTemplate and Unload into the live record, unless the
// job is abandoned.
void CopyPageJobFlags(PageJob& job) noexcept;

}  // namespace lark::plugin
