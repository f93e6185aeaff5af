// The real services of the board's request threads.
#include "forums/board_services.h"

#include "forums/pages.h"
#include "kzbind/session_pool.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/session_pool.h"

namespace lark::forums {
namespace {

// Takes an engine session for the run and gives its slot back in every case. The job answers
// kPageJobNoResult and runs no command when the thread has no database session or GetEngineSession
// gives null.
int32_t RunRequest(plugin::PageJob& job, SERVERDATA* sd, bool database) {
  const int slot = kzbind::WaitForEngineSession(kEngineSessionTries);
  int32_t result = plugin::kPageJobNoResult;
  kzbind::EngineSession* session = kzbind::GetEngineSession(slot);
  if (database && session) {
    MsgRequest request{sd, *session, job.OutPath(), job.Form().get(), plugin::EngineMakeFile};
    // A job without a url runs with an empty one, which makes RunMsgCommand read the request path
    // from the form.
    result = RunMsgCommand(request, job.Url() ? job.Url() : "");
  }
  kzbind::ReleaseEngineSession(slot);
  return result;
}

}  // namespace

RequestServices BoardServices() {
  RequestServices s;
  s.acquireDatabase = [] { return plugin::AcquireSessionSlot(1); };
  s.releaseDatabase = [](int slot) { plugin::ReleaseSessionSlot(slot); };
  s.run = RunRequest;
  s.threadDone = plugin::EngineThreadDone;
  return s;
}

}  // namespace lark::forums
