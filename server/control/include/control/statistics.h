// The console's calls into the statistics (STATS.DAT, the samples of the
// graph). NoStatistics stands in until they exist.
#pragma once

namespace lark::console {

class Statistics {
 public:
  virtual ~Statistics() = default;
  // At creation: read STATS.DAT when present.
  virtual void Load() = 0;
  // The 500 ms tick: one connection and user sample.
  virtual void Sample() = 0;
  // WriteStats: the 300 s tick and Exit.
  virtual void Write() = 0;
  // A realm-store answer for a request: 1 new entry (hits and logins),
  // 2 known entry (hits).
  virtual void CountHit(int result, bool withUser) = 0;
};

class NoStatistics final : public Statistics {
 public:
  void Load() override {}
  void Sample() override {}
  void Write() override {}
  void CountHit(int, bool) override {}
};

}  // namespace lark::console
