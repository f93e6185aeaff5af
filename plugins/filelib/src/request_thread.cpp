// The request on a one-off thread or on the caller's.
#include "filelib/request_thread.h"

#include <cstring>
#include <memory>
#include <string>

#include "filelib/pages.h"
#include "filelib/upload_spool.h"
#include "kzbind/session_pool.h"
#include "lark/plugin.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/session_no_wait.h"
#include "pluginlib/session_pool.h"
#include "pluginlib/thread_job.h"

namespace lark::filelib {
namespace {

constexpr int32_t kMinThreadVersion = 2;
constexpr int kEngineTries = 15;

void CopyOut(const std::string& path, char* outPath) {
  if (!outPath) return;
  std::strncpy(outPath, path.c_str(), LARK_PATH_BUF - 1);
  outPath[LARK_PATH_BUF - 1] = '\0';
}

// Both sessions taken: the command's result; 404 without an engine session.
int32_t RunWithEngine(SERVERDATA* sd, std::string_view url, std::string& out, int32_t postCid,
                      const FileServices& services, int engineTries) {
  const int slot = kzbind::WaitForEngineSession(engineTries);
  if (slot < 0) return 404;
  const int32_t result = RunFileCommand(sd, slot, url, out, postCid, services);
  kzbind::ReleaseEngineSession(slot);
  return result;
}

class FileJob final : public plugin::ThreadJob {
 public:
  FileJob(SERVERDATA* sd, std::string_view url, char* outPath, int32_t postCid, MsgHandle notify,
          const FileServices& services)
      : ThreadJob(sd, url, outPath ? outPath : "", postCid, notify), outPath_(outPath), services_(services) {}

 protected:
  int32_t Work() override {
    std::string out = OutPath();
    int32_t result = 502;
    {
      plugin::ScopedSessionSlot db(1);
      if (db) result = RunWithEngine(Sd(), Url(), out, PostCid(), services_, kEngineTries);
    }
    if (PostCid() != kNoPostSlot) {
      plugin::FreePost(PostCid());
      EndRawPost(PostCid());
    }
    CopyOut(out, outPath_);
    return result;
  }

 private:
  char* outPath_;
  FileServices services_;
};

}  // namespace

int32_t MakeFilePage(SERVERDATA* sd, std::string_view url, char* outPath, int32_t postCid,
                     const FileServices& services, plugin::WorkerPool& pool, MsgHandle notify) {
  if (sd->Version >= kMinThreadVersion && SdSync(sd) == 0 && notify) {
    std::unique_ptr<plugin::PoolJob> job = std::make_unique<FileJob>(sd, url, outPath, postCid, notify, services);
    if (pool.Hand(sd->Cid, job) != plugin::Handover::kNoThread) return LARK_RESULT_LATER;
  }
  plugin::ScopedSessionSlot db(0);
  if (!db) return 502;
  plugin::SessionNoWait noWait;
  std::string out = outPath ? outPath : "";
  const int32_t result = RunWithEngine(sd, url, out, postCid, services, 0);
  CopyOut(out, outPath);
  return result;
}

}  // namespace lark::filelib
