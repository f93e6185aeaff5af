// Helpers of the maintenance tests: a progress recorder behind a plain
// callback, reading records of an area's or directory's files through a
// handle, and the expected step texts of both repairs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kz/call_scope.h"
#include "kz/handle.h"
#include "kz/progress.h"

namespace kz_test {

// Every report of the callback, in order (one recorder per test process
// at a time: the callback is a plain function).
struct ProgressLog {
  std::vector<std::pair<std::string, int32_t>> reports;
  static ProgressLog*& Current() {
    static ProgressLog* current = nullptr;
    return current;
  }
  ProgressLog() { Current() = this; }
  ~ProgressLog() { Current() = nullptr; }
  static void Record(const char* text, int32_t percent) {
    if (Current()) Current()->reports.emplace_back(text, percent);
  }
  // The step texts, consecutive repeats folded.
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const auto& r : reports)
      if (out.empty() || out.back() != r.first) out.push_back(r.first);
    return out;
  }
  // Every percentage within 0..100 and none repeated within a step.
  void ExpectWellFormed(const std::string& what) const {
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_GE(reports[i].second, 0) << what;
      EXPECT_LE(reports[i].second, 100) << what;
      if (i > 0 && reports[i - 1].first == reports[i].first) {
        EXPECT_NE(reports[i - 1].second, reports[i].second) << what << ": repeated in " << reports[i].first;
      }
    }
  }
};

inline const std::vector<std::string>& AreaRepairSteps() {
  static const std::vector<std::string> s = {
      "Loading Records",    "Sorting",           "Building Tree",       "Building Free List",
      "Rebuilding Indexes", "Rebuilding Threads", "Building Free List", "Scanning Messages",
      "Checking Crosslinks", "Building Free List"};
  return s;
}

inline const std::vector<std::string>& LibraryRepairSteps() {
  static const std::vector<std::string> s = {"Loading Records",      "Sorting",           "Building Tree",
                                             "Sorting",              "Building Linked List", "Building Free List",
                                             "Checking Descriptions", "Building Free List"};
  return s;
}

// A record of one of the handle's open files.
template <std::size_t N>
std::array<uint8_t, N> ReadRecord(lark::kz::Handle& h, lark::kz::RecordFile& f, int32_t record) {
  lark::kz::CallScope scope(h);
  std::array<uint8_t, N> out{};
  EXPECT_TRUE(f.Read(record, out)) << "record " << record;
  return out;
}

}  // namespace kz_test
