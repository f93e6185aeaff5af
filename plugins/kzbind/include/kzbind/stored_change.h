// Engine calls watched for I/O failures through the session's error count:
// whether an open or a change met one, and for the calls that store one
// change (a post, a deletion, a file's record) what the reply then is.
//
// A call whose writes went in but whose flush to disk failed answers as
// done and raises the count (kz_api.h). Such a change is kept: its records
// read back, and taking it out again could break the files. It is never
// answered as done either: the plug-in answers kStoredWithFailure (the
// server's page for it says that the change may have been stored), and one
// log line names the change.
#pragma once

#include <cstdint>
#include <string_view>

#include "kzbind/engine_session.h"

namespace lark::kzbind {

inline constexpr int32_t kStoredWithFailure = 500;

class ChangeWatch {
 public:
  // Notes the session's error count: the calls made after it are watched.
  explicit ChangeWatch(const EngineSession& session) noexcept : session_(session), mark_(session.Errors()) {}

  // A call since the note met an I/O failure (a read, a write or a flush to
  // disk failed, or the engine's files refused the call).
  bool FailureMet() const noexcept { return session_.Errors() != mark_; }

  // For a change the calls answered as stored: true when none of them met
  // a failure; otherwise logs "`change` was stored, but ..." and answers
  // false (the caller answers kStoredWithFailure).
  bool StoredClean(std::string_view change) const;

 private:
  const EngineSession& session_;
  int32_t mark_;
};

}  // namespace lark::kzbind
