// Test fixture for the user database routines: an engine with its own
// alias file, the four tables created in a folder with CreateUserTables,
// a UserDb opened on the folder with a recording progress window, and
// direct reads of what the tables hold.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"
#include "temp_dir.h"
#include "userdb/user_routines.h"

namespace lark::userdb::test {

using List = std::vector<std::string>;

// Records what a routine does with the progress window.
class ProgressRecorder : public Progress {
 public:
  void Caption(std::string_view text) override { calls.push_back("caption " + std::string(text)); }
  void SetMax(int max) override { calls.push_back("max " + std::to_string(max)); }
  void SetPos(int pos) override {
    positions.push_back(pos);
    if (onPos) onPos(pos);
  }
  void Show() override { calls.push_back("show"); }
  void Hide() override { calls.push_back("hide"); }
  // Hidden again after the last show.
  bool Hidden() const { return !calls.empty() && calls.back() == "hide"; }

  std::vector<std::string> calls;
  std::vector<int> positions;
  std::function<void(int)> onPos;
};

// A record's fields by name.
using Row = std::map<std::string, dbe::Value>;

class UserDbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The record of that key in a table (empty when missing), read on the
  // fixture's own database handle.
  Row Find(std::string_view table, const dbe::Key& key);
  Row User(std::string_view login) { return Find("USERS", {dbe::Value::Text(login)}); }
  // Every record of a table in its key order.
  std::vector<Row> All(std::string_view table);
  std::vector<dbe::FieldDesc> Fields(std::string_view table);
  std::vector<dbe::IndexDesc> Indexes(std::string_view table);
  bool Exists(std::string_view table);
  // Puts values into the record of that key (values no routine writes).
  void Write(std::string_view table, const dbe::Key& key, const Row& values);
  // Inserts records.
  void Insert(std::string_view table, const Row& values) { Insert(table, std::vector<Row>{values}); }
  void Insert(std::string_view table, const std::vector<Row>& rows);
  // The number of cursors the calling thread's session has open.
  std::uint32_t OpenCursors();

  // A BLOB or text value as bytes.
  static std::string Bytes(const dbe::Value& v);
  static dbe::Value Blob(std::string_view bytes) {
    return dbe::Value::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  lark::test::TempDir tmp_;
  std::string folder_;
  std::string aliasFile_;
  dbe::Database* db_ = nullptr;
  ProgressRecorder progress_;
  UserDb udb_{&progress_};
};

}  // namespace lark::userdb::test
