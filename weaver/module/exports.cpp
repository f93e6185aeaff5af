// The engine's page exports: the heap figure, pages on the caller's thread
// and pages handed to the workers, and the no-op kept for plug-ins.
#include <new>
#include <string>

#include "engine.h"
#include "lark/weaver32.h"
#include "pluginlib/counted.h"

namespace lark::weaver {
namespace {

// A page for a worker or a one-off thread: everything it needs is copied
// here, so no later job can change it. The caller keeps the template, the
// extra value and the connection record alive until the completion. What
// the run uses is taken when it starts, on the page's own thread: the
// changes to the settings and the folders made before the hand-over are
// seen then, and the caller's thread (the server's) asks the file system
// nothing for a hand-over.
class MakeFileJob final : public plugin::PoolJob {
 public:
  MakeFileJob(Engine& engine, SERVERDATA* sd, const TemplateType* tpl, void* extra, std::string outPath,
              int32_t cid, MsgHandle window)
      : engine_(engine), sd_(sd), tpl_(tpl), extra_(extra), outPath_(std::move(outPath)), cid_(cid),
        window_(window) {}

  void Run() noexcept override {
    try {
      std::shared_ptr<const plugin::PageFolders> folders;  // held for the run's length
      const RunServices services = engine_.Services(folders);
      result_ = ExecTemplate(sd_, tpl_, extra_, outPath_.c_str(), services);
    } catch (...) {
      result_ = 0;
    }
  }
  void Finished() noexcept override {
    PostMessage(window_, WM_TEMPLATEDONE, static_cast<uintptr_t>(cid_), result_);
  }

 private:
  Engine& engine_;
  SERVERDATA* sd_;
  const TemplateType* tpl_;
  void* extra_;
  std::string outPath_;
  int32_t cid_;
  MsgHandle window_;
  int32_t result_ = 0;
};

constexpr int32_t kNoThreadStatus = 502;
constexpr int32_t kMaxJobIndex = 255;

}  // namespace
}  // namespace lark::weaver

using lark::weaver::Engine;

int32_t GETHEAPSIZE(void) { return lark::plugin::GetHeapBytes(); }

int32_t MAKEFILE(SERVERDATA* sd, const TemplateType* tpl, void* extra, const char* outPath) {
  Engine* engine = lark::weaver::CurrentEngine();
  if (!engine || !outPath) return 0;
  try {
    std::shared_ptr<const lark::plugin::PageFolders> folders;
    lark::weaver::RunServices services = engine->Services(folders);
    return lark::weaver::ExecTemplate(sd, tpl, extra, outPath, services);
  } catch (...) {
    return 0;
  }
}

void DELDLLBYTHREAD(void) {}

int32_t MAKEFILETHREAD(SERVERDATA* sd, const TemplateType* tpl, void* extra, const char* outPath,
                       int32_t jobIndex, MsgHandle notify) {
  const int32_t cid = sd ? sd->Cid : 0;
  Engine* engine = lark::weaver::CurrentEngine();
  bool handed = false;
  if (engine && outPath && jobIndex >= 0 && jobIndex <= lark::weaver::kMaxJobIndex && cid >= LARK_MIN_CID &&
      cid <= LARK_MAX_SOCKETS) {
    try {
      std::unique_ptr<lark::plugin::PoolJob> job =
          std::make_unique<lark::weaver::MakeFileJob>(*engine, sd, tpl, extra, outPath, cid, notify);
      handed = engine->Pool().Hand(cid, job) != lark::plugin::Handover::kNoThread;
    } catch (...) {
      handed = false;
    }
  }
  if (!handed) PostMessage(notify, WM_TEMPLATEDONE, static_cast<uintptr_t>(cid), lark::weaver::kNoThreadStatus);
  return 1;
}
