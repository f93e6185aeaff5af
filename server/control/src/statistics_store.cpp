// The statistics records' samples and STATS.DAT.
#include "control/statistics_store.h"

#include <fstream>
#include <vector>

#include "engine/resources.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace lark::console {
namespace {

constexpr const char* kFileName = "STATS.DAT";

}  // namespace

StatisticsStore::StatisticsStore(std::string programDir, const stats::DateTimeSource& clock)
    : programDir_(std::move(programDir)), clock_(clock) {
  // Every record starts empty at the clock's present time, which is what they stay when STATS.DAT
  // is absent.
  stats::InitStatRecords(records_, clock_.Now());
}

std::string StatisticsStore::FilePath() const {
  const std::string path = programDir_ + kFileName;
  // An existing file of any case is used under its own name, so "stats.dat" keeps that name when
  // rewritten; otherwise the name is STATS.DAT.
  if (auto found = platform::ResolveNoCase(path)) return *found;
  return path;
}

void StatisticsStore::Load() {
  const std::string path = FilePath();
  // Leftover temporary files of an interrupted replace are removed before the file is read.
  platform::RemoveStaleReplacements(path);
  std::ifstream in(path, std::ios::binary);
  // Without a file, the records stay as the constructor set them and no counter changes.
  if (!in.is_open()) return;
  server::CountResource(server::kFilesOpened);
  std::vector<uint8_t> bytes(stats::kStatFileSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Shrinks the buffer to the bytes actually read, so a short file reaches ReadStatFile with its
  // real length.
  bytes.resize(static_cast<size_t>(in.gcount()));
  in.clear();  // a short file is no failure of the close
  in.close();
  // The close is counted only when it succeeds.
  if (!in.fail()) server::CountResource(server::kFilesClosed);
  stats::ReadStatFile(records_, bytes, clock_.Now());
}

void StatisticsStore::Sample(int32_t activeConnections, std::span<const int32_t> realmUserCounts) {
  const DateTime now = clock_.Now();
  for (int length = 0; length < stats::kStatLengths; ++length) {
    // Each sample records 0 in series 0 and the count in series 1.
    const int32_t connections[2] = {0, activeConnections};
    stats::AddStatSample(records_[stats::kConnections][length], connections, now);
    // One users sample per realm in each record. Realms {2, 7} give two samples with sums of 9.
    for (int32_t entries : realmUserCounts) {
      const int32_t users[2] = {0, entries};
      stats::AddStatSample(records_[stats::kUsers][length], users, now);
    }
  }
}

void StatisticsStore::CountHit(int result, bool withUser) {
  // Only results 1 and 2 are counted; anything else is ignored.
  if (result != 1 && result != 2) return;
  const DateTime now = clock_.Now();
  // The clock is read once per hit and shared by all four lengths and their bucket windows.
  const int64_t nowMs = stats::StatMs(now);
  // Series 0 counts hits that have a user, and series 1 counts every hit. Hits (1,true),
  // (1,false), (2,true) give Hits sums {2,3} and Logins sums {1,2}.
  const int32_t values[2] = {withUser ? 1 : 0, 1};
  for (size_t length = 0; length < stats::kStatLengths; ++length) {
    stats::AddStatSample(records_[stats::kHits][length], values, now, nowMs, hitWindows_[length]);
    if (result == 1)
      stats::AddStatSample(records_[stats::kLogins][length], values, now, nowMs, loginWindows_[length]);
  }
}

bool StatisticsStore::Write(std::string& why) {
  // The whole image is built first. ReplaceFile swaps it in, so on failure the old file and the
  // records stay unchanged.
  const std::vector<uint8_t> bytes = stats::WriteStatFile(records_);
  std::string error;
  if (platform::ReplaceFile(FilePath(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, 0644, &error))
    return true;
  why = "The statistics could not be saved: " + error;
  return false;
}

}  // namespace lark::console
