// Page jobs and the per-connection table that records the latest job of
// each connection.
#include "pluginlib/page_job.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pluginlib/post_slots.h"

namespace lark::plugin {
namespace {

// One entry per connection index, so only Cids 0 to 255 can have a job recorded.
constexpr int32_t kJobTableSize = 256;

struct JobTable {
  std::mutex lock;
  std::shared_ptr<PageJob> jobs[kJobTableSize];
};

// A function-local static, made on first use, so the table exists before the first job is
// recorded.
JobTable& Table() noexcept {
  static JobTable table;
  return table;
}

// Copies a server text into a job buffer of `size` bytes; a null text
// stays null.
char* CopyInto(char* buffer, std::size_t size, const char* text) noexcept {
  // Copies at most size - 1 bytes and always terminates; with size 8, a 10-byte text keeps its
  // first 7 bytes.
  if (!text) return nullptr;
  const std::size_t n = strnlen(text, size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

}  // namespace

PageJob::PageJob(SERVERDATA* live, int32_t postCid, int32_t notify) noexcept
    : live_(live), postCid_(postCid), notify_(notify) {
  // live is not null here, since CreatePageJob refuses a null sd; each text gets its own buffer
  // and every other field is copied by value.
  record_.Version = live->Version;
  SdSetAbort(&record_, SdAbort(live));
  record_.Socket = live->Socket;
  std::memcpy(record_.ClientAddr, live->ClientAddr, sizeof record_.ClientAddr);
  std::memcpy(record_.Reserved, live->Reserved, sizeof record_.Reserved);
  record_.TempDir = CopyInto(tempDir_, sizeof tempDir_, live->TempDir);
  record_.Cid = live->Cid;
  record_.LoginName = CopyInto(loginName_, sizeof loginName_, live->LoginName);
  record_.Password = CopyInto(password_, sizeof password_, live->Password);
  record_.SentName = CopyInto(sentName_, sizeof sentName_, live->SentName);
  SdSetSync(&record_, SdSync(live));
  SdSetNoTemplate(&record_, SdNoTemplate(live));
  SdSetUnload(&record_, SdUnload(live));
}

PageJob::~PageJob() {
  // The password is a secret: it leaves no copy behind in freed memory.
  volatile char* p = password_;
  // The stores go through a volatile pointer so they are not dropped as writes to memory about to
  // be freed.
  for (std::size_t i = 0; i < sizeof password_; ++i) p[i] = 0;
}

bool PageJob::Abandoned() const noexcept {
  std::lock_guard guard(lock_);
  return abandoned_;
}

std::shared_ptr<PageJob> CreatePageJob(SERVERDATA* sd, std::string_view url, std::string_view outPath,
                                       int32_t postCid, int32_t notify) noexcept {
  // Checked before anything is made, since Cid indexes the table.
  if (!sd || sd->Cid < 0 || sd->Cid >= kJobTableSize) return nullptr;
  auto job = MakeCountedShared<PageJob>("CreatePageJob", sd, postCid, notify);
  if (!job) return nullptr;
  job->url_ = MakeCountedBuffer(url.size() + 1, "CreatePageJob url");
  // A job without its url copy is dropped and answers null, and the table keeps its earlier entry.
  if (!job->url_) return nullptr;
  std::memcpy(job->url_.get(), url.data(), url.size());
  job->url_[url.size()] = '\0';
  // outPath_ starts zeroed and takes one byte less than its size, so the copy always ends in a
  // terminator.
  outPath = outPath.substr(0, std::min(outPath.size(), sizeof job->outPath_ - 1));
  std::memcpy(job->outPath_, outPath.data(), outPath.size());
  // From here the job holds its own reference to the form, so the form outlives the emptying of
  // its slot.
  if (postCid >= 0) job->form_ = GetPostForm(postCid);

  // Declared before the guard, so the replaced job is released only after the table lock is, and
  // its destructor never runs under that lock.
  std::shared_ptr<PageJob> earlier;
  JobTable& t = Table();
  std::lock_guard guard(t.lock);
  earlier = std::exchange(t.jobs[sd->Cid], job);
  return job;
}

std::shared_ptr<PageJob> PageJobOf(int32_t cid) noexcept {
  if (cid < 0 || cid >= kJobTableSize) return nullptr;
  JobTable& t = Table();
  std::lock_guard guard(t.lock);
  return t.jobs[cid];
}

void FreePageJob(PageJob& job, bool freePost) noexcept {
  if (!job.form_ || !freePost) return;
  {
    std::lock_guard guard(job.lock_);
    // Only the first caller finds false and goes on; the lock is let go before FreePostForm is
    // called.
    if (std::exchange(job.postFreed_, true)) return;
  }
  // By the form, never by the connection index: the index may hold the
  // next request's form by now.
  FreePostForm(job.form_.get());
}

void AbandonPageJob(PageJob& job) noexcept {
  std::lock_guard guard(job.lock_);
  job.abandoned_ = true;
  // Taken under the same lock as CopyPageJobFlags, so once this returns no flags reach the live
  // record.
  SdSetAbort(&job.record_, 1);
}

void CopyPageJobFlags(PageJob& job) noexcept {
  std::lock_guard guard(job.lock_);
  if (job.abandoned_) return;
  SdSetNoTemplate(job.live_, SdNoTemplate(&job.record_));
  SdSetUnload(job.live_, SdUnload(&job.record_));
}

}  // namespace lark::plugin
