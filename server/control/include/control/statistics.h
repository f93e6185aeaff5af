// The console's calls into the statistics (STATS.DAT, the samples of the
// graph). NoStatistics stands in where a console keeps none.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lark::console {

class Statistics {
 public:
  virtual ~Statistics() = default;
  // At creation: read STATS.DAT when present.
  virtual void Load() = 0;
  // The 500 ms tick: one connection sample with the active connection
  // count, and one user sample per realm with its entry count.
  virtual void Sample(int32_t activeConnections, std::span<const int32_t> realmUserCounts) = 0;
  // WriteStats (the 300 s tick and Exit): true, or false with `why` naming
  // the file and the system's reason.
  virtual bool Write(std::string& why) = 0;
  // A realm-store answer for a request: 1 new entry (hits and logins),
  // 2 known entry (hits).
  virtual void CountHit(int result, bool withUser) = 0;
};

class NoStatistics final : public Statistics {
 public:
  void Load() override {}
  void Sample(int32_t, std::span<const int32_t>) override {}
  bool Write(std::string&) override { return true; }
  void CountHit(int, bool) override {}
};

}  // namespace lark::console
