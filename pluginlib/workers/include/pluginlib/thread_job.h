// The request record of a plug-in that runs each request on a one-off
// thread of a pool with no resident workers (workers = 0).
//
// It holds the connection's live SERVERDATA record, which the server keeps
// for the connection until this job's completion message, its own copies of
// the URL and the output path, the connection index of the request's POST
// slot (-1 for none), the handle to post the completion to, and the result,
// preset to 502. Run calls the plug-in's Work(), which answers the result
// and frees the plug-in's own form; Finished posts WM_PAGEDONE with the
// connection's Cid and the result when the handle is not null. The record
// knows nothing of form slots or sessions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lark/messages.h"
#include "lark/serverdata.h"
#include "pluginlib/worker_pool.h"

namespace lark::plugin {

class ThreadJob : public PoolJob {
 public:
  static constexpr int32_t kNotRun = 502;
  static constexpr int32_t kNoPostSlot = -1;

  // `sd` must stay valid until Finished has posted.
  ThreadJob(SERVERDATA* sd, std::string_view url, std::string_view outPath, int32_t postCid, MsgHandle notify);

  // Result := Work(); an exception leaves it at 502.
  void Run() noexcept final;
  // One WM_PAGEDONE (Cid, result) to the handle, when it is not null.
  void Finished() noexcept final;

  SERVERDATA* Sd() const noexcept { return sd_; }
  int32_t Cid() const noexcept { return cid_; }
  const std::string& Url() const noexcept { return url_; }
  const std::string& OutPath() const noexcept { return outPath_; }
  int32_t PostCid() const noexcept { return postCid_; }
  MsgHandle Notify() const noexcept { return notify_; }
  int32_t Result() const noexcept { return result_; }

 protected:
  // The request's work on the job's thread: answers the result (a plug-in
  // result code or an HTTP status) and frees the plug-in's own form.
  virtual int32_t Work() = 0;

 private:
  SERVERDATA* sd_;
  int32_t cid_;
  std::string url_;
  std::string outPath_;
  int32_t postCid_;
  MsgHandle notify_;
  int32_t result_ = kNotRun;
};

}  // namespace lark::plugin
