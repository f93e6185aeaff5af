// The console's 16 statistics records (Hits, Logins, Connections and Users
// over 1 Minute, 20 Minutes, 3 Hours and 1 Day) with their samples, and
// STATS.DAT in the program folder (found without regard to case), read at
// creation and replaced whole when written. The window's graph draws these
// records. A hit, counted for every request, reads the clock once and, while
// it falls in the buckets being filled, only adds to them. Server thread
// only.
#pragma once

#include <array>
#include <string>

#include "control/statistics.h"
#include "stats/date_time_source.h"
#include "stats/stat_file.h"

namespace lark::console {

class StatisticsStore final : public Statistics {
 public:
  // `programDir` with its trailing "/".
  explicit StatisticsStore(std::string programDir,
                           const stats::DateTimeSource& clock = stats::SystemDateTime::Instance());

  // Removes temporary files an interrupted write left, then reads STATS.DAT
  // when it exists (resource counters 0 and 1 count its open and close).
  void Load() override;
  void Sample(int32_t activeConnections, std::span<const int32_t> realmUserCounts) override;
  bool Write(std::string& why) override;
  void CountHit(int result, bool withUser) override;

  stats::TStatRec& Record(stats::StatKind kind, int length) { return records_[kind][length]; }
  const stats::DateTimeSource& Clock() const noexcept { return clock_; }
  // STATS.DAT as it exists in the program folder, or the name it gets.
  std::string FilePath() const;

 private:
  std::string programDir_;
  const stats::DateTimeSource& clock_;
  stats::StatRecords records_;
  // The buckets being filled of the Hits and Logins records.
  std::array<stats::StatWindow, stats::kStatLengths> hitWindows_{};
  std::array<stats::StatWindow, stats::kStatLengths> loginWindows_{};
};

}  // namespace lark::console
