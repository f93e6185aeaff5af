// Test fixture for the engine: a started engine with its own alias file, a
// database folder, a small schema language and shorthands for values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"
#include "temp_dir.h"

namespace dbe {
// Values print readably in failures.
void PrintTo(const Value& v, std::ostream* os);
}  // namespace dbe

namespace dbe::test {

// A status check that prints the message and the last error's context.
::testing::AssertionResult Ok(Status s);
::testing::AssertionResult Is(Status want, Status got);

inline Value T(std::string_view s) { return Value::Text(s); }
inline Value I(std::int64_t i) { return Value::Integer(i); }
inline Value F(double d) { return Value::Float(d); }
inline Value B(bool b) { return Value::Logical(b); }
inline Value Day(std::int32_t d) { return Value(Date{d}); }

struct Col {
  std::string name;
  FieldType type;
  std::uint16_t size = 0;
  BlobKind blob = BlobKind::None;
  bool required = false;
  std::uint16_t scale = 0;
};

IndexDesc Index(std::string name, std::vector<std::uint16_t> fields, bool unique = false, bool descending = false,
                bool caseInsensitive = false);
TableDef MakeDef(std::string name, std::vector<Col> cols, std::vector<std::uint16_t> primary,
                 std::vector<IndexDesc> secondary = {});

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A table in the fixture's database.
  void Create(const TableDef& def);
  Cursor* Open(std::string_view table, bool exclusive = false, bool readOnly = false);
  // Inserts one record: values for fields 1, 2, ... (Blank skips).
  void Insert(Cursor* c, const std::vector<Value>& values);
  // Field n of every visible record from the beginning, in order.
  std::vector<Value> Column(Cursor* c, std::uint16_t n);
  // Field n of the records met by repeated moves (Next or Prior) from
  // where the cursor stands, until the move fails.
  std::vector<Value> Walk(Cursor* c, std::uint16_t n, bool forward);

  lark::test::TempDir tmp_;
  std::string folder_;
  std::string aliasFile_;
  Database* db_ = nullptr;
};

}  // namespace dbe::test
