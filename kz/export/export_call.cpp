// What an export does when its work threw: the log line and the release
// of the handle's locks.
#include "export_call.h"

#include "kz/message_area.h"

namespace lark::kz::api {

void LogEscaped(const char* what, std::exception_ptr e) noexcept {
  try {
    std::string text = std::string("kz: ") + what + " failed";
    try {
      if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text += ": ";
      text += ex.what();
    } catch (...) {
    }
    LogLine(text);
  } catch (...) {
  }
}

void ReleaseLocks(Handle& h) noexcept {
  // Each step may fail again; the loops are bounded and a step that throws
  // leaves the plain release and unlock below to finish the job.
  constexpr int kSteps = 64;
  AreaState& a = h.Area();
  for (int i = 0; i < kSteps && a.hdr.HoldDepth() > 0; ++i) {
    try {
      ReleaseArea(h);
    } catch (...) {
      break;
    }
  }
  for (RecordFile* f : {&a.hdr, &a.msg, &a.mbr, &h.Dir().kz2, &h.Dir().edf}) {
    for (int i = 0; i < kSteps && f->HoldDepth() > 0; ++i) {
      try {
        f->Release();
      } catch (...) {
      }
    }
    for (int i = 0; i < kSteps && f->LockDepth() > 0; ++i) {
      try {
        f->Unlock();
      } catch (...) {
      }
    }
  }
}

}  // namespace lark::kz::api
