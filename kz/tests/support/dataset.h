// Test data for the engine tests: a fresh kzgen data set in a temporary
// folder (with KZDRIVES pointing drive K at it), its manifest, file helpers,
// and an engine state reset with instant pauses around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kz_test {

class DataSet {
 public:
  // `bigMessages` above 0 adds kzgen's area BIG of that many messages.
  explicit DataSet(std::set<std::string> variants = {}, std::set<std::string> damage = {},
                   int nodes = 2, int bigMessages = 0);
  const std::string& dir() const { return dir_.path(); }
  std::string operator/(std::string_view rel) const { return dir_ / rel; }
  const nlohmann::json& manifest() const { return manifest_; }

 private:
  lark::test::TempDir dir_;
  nlohmann::json manifest_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
// A file's modification time in nanoseconds; -1 when it does not exist.
int64_t MTime(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Resets the engine's shared and I/O state, makes pauses instant (counting
// them) and turns syncing off; undoes it at the end of the test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  int pauses() const { return *pauses_; }
  std::shared_ptr<int> pauses_ = std::make_shared<int>(0);
  std::vector<std::string> logLines_;
};

}  // namespace kz_test
