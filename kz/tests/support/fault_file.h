// A file wrapper for tests: counts reads and writes, and fails chosen
// operations (reads, writes, flushes, header locks) with chosen error
// codes (for every file whose path ends with a given name).
#pragma once

#include <cerrno>
#include <deque>
#include <memory>
#include <string>

#include "kz/file_backend.h"
#include "kz/io_state.h"

namespace kz_test {

struct FaultPlan {
  std::string nameSuffix;   // files whose path ends with this
  // Codes the next reads (writes, header locks) answer instead of doing the
  // work; a code of 0 lets one operation through.
  std::deque<int> reads;
  std::deque<int> writes;
  std::deque<int> locks;
  std::deque<int> syncs;    // flushes to disk (fdatasync)
  int failAllReads = 0;     // when set, every read answers it
  // A full disk: a write reaching past this size writes the part below it
  // and answers the code of ENOSPC (-1: no limit).
  int64_t sizeLimit = -1;
  int readCount = 0;
  int writeCount = 0;
  int lockAttempts = 0;
};

class FaultFile final : public lark::kz::ForwardingFile {
 public:
  FaultFile(std::unique_ptr<lark::kz::IFile> inner, std::shared_ptr<FaultPlan> plan)
      : ForwardingFile(std::move(inner)), plan_(std::move(plan)) {}

  int ReadAt(int64_t pos, std::span<uint8_t> out) override {
    ++plan_->readCount;
    if (plan_->failAllReads) return plan_->failAllReads;
    if (!plan_->reads.empty()) {
      int code = plan_->reads.front();
      plan_->reads.pop_front();
      if (code) return code;
    }
    return Inner().ReadAt(pos, out);
  }
  int WriteAt(int64_t pos, std::span<const uint8_t> data) override {
    ++plan_->writeCount;
    if (!plan_->writes.empty()) {
      int code = plan_->writes.front();
      plan_->writes.pop_front();
      if (code) return code;
    }
    if (plan_->sizeLimit >= 0 && pos + static_cast<int64_t>(data.size()) > plan_->sizeLimit) {
      if (pos < plan_->sizeLimit) Inner().WriteAt(pos, data.first(static_cast<std::size_t>(plan_->sizeLimit - pos)));
      return lark::kz::MapErrno(ENOSPC);
    }
    return Inner().WriteAt(pos, data);
  }
  int Sync() override {
    if (!plan_->syncs.empty()) {
      int code = plan_->syncs.front();
      plan_->syncs.pop_front();
      if (code) return code;
    }
    return Inner().Sync();
  }
  int TryLockHeader() override {
    ++plan_->lockAttempts;
    if (!plan_->locks.empty()) {
      int code = plan_->locks.front();
      plan_->locks.pop_front();
      if (code) return code;
    }
    return Inner().TryLockHeader();
  }

 private:
  std::shared_ptr<FaultPlan> plan_;
};

// Installs the wrapper for one plan while in scope.
class FaultScope {
 public:
  explicit FaultScope(std::shared_ptr<FaultPlan> plan) {
    lark::kz::SetFileWrapperForTests([plan](std::unique_ptr<lark::kz::IFile> f) -> std::unique_ptr<lark::kz::IFile> {
      const std::string& p = f->Path();
      if (p.size() >= plan->nameSuffix.size() &&
          p.compare(p.size() - plan->nameSuffix.size(), plan->nameSuffix.size(), plan->nameSuffix) == 0)
        return std::make_unique<FaultFile>(std::move(f), plan);
      return f;
    });
  }
  ~FaultScope() { lark::kz::SetFileWrapperForTests(nullptr); }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
};

}  // namespace kz_test
