// The one-off thread's request record: the work, then the completion
// message.
#include "pluginlib/thread_job.h"

namespace lark::plugin {

ThreadJob::ThreadJob(SERVERDATA* sd, std::string_view url, std::string_view outPath, int32_t postCid,
                     MsgHandle notify)
    : sd_(sd), cid_(sd ? sd->Cid : 0), url_(url), outPath_(outPath), postCid_(postCid), notify_(notify) {}

void ThreadJob::Run() noexcept {
  try {
    result_ = Work();
  } catch (...) {
    result_ = kNotRun;
  }
}

void ThreadJob::Finished() noexcept {
  if (notify_) PostMessage(notify_, WM_PAGEDONE, static_cast<uintptr_t>(cid_), result_);
}

}  // namespace lark::plugin
