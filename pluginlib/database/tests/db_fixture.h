// Test fixture for the session pool and cursors: an engine with its own
// alias file, a database folder reached by the alias "TESTDB", the pool set
// up, one slot held, and retry pauses recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"
#include "pluginlib/session_pool.h"
#include "temp_dir.h"

namespace lark::plugin::test {

// The pauses asked for since the last Reset.
struct Pauses {
  static void Record(std::chrono::milliseconds ms);
  static void Reset();
  static std::vector<std::chrono::milliseconds> Taken();
};

struct Column {
  std::string name;
  dbe::FieldType type;
  std::uint16_t size = 0;
  dbe::BlobKind blob = dbe::BlobKind::None;
};
dbe::TableDef Table(std::string name, std::vector<Column> columns, std::vector<std::uint16_t> primary,
                    std::vector<dbe::IndexDesc> secondary = {});

class PoolTest : public ::testing::Test {
 protected:
  // limit and policy of the pool; hold: take a slot for the test.
  explicit PoolTest(int limit = 25, IdlePolicy policy = IdlePolicy::kCloseOverLimit, bool hold = true)
      : limit_(limit), policy_(policy), hold_(hold) {}
  void SetUp() override;
  void TearDown() override;

  // Creates a table in a folder (default: the fixture's) through the engine.
  void Create(const dbe::TableDef& def, const std::string& folder = {});
  // Inserts one record through the engine: values for fields 1, 2, ...
  void Insert(std::string_view table, const std::vector<dbe::Value>& values, const std::string& folder = {});
  std::uint32_t EngineSessions();

  lark::test::TempDir tmp_;
  std::string folder_;
  int slot_ = 0;

 private:
  int limit_;
  IdlePolicy policy_;
  bool hold_;
};

}  // namespace lark::plugin::test
