// Filters that fail keep the cursor as it was; request values reach
// filters and SQL only as bound parameters.
#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "db_fixture.h"
#include "pluginlib/cursor.h"
#include "pluginlib/expr_type.h"

namespace lark::plugin::test {
namespace {

using dbe::FieldType;
using dbe::Value;

// Four cities with a key on field 1, NAME, and a population in POP.
class CitiesTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    Create(Table("CITIES", {{"NAME", FieldType::String, 20}, {"POP", FieldType::Int32}}, {1}));
    Insert("CITIES", {Value::Text("Berlin"), Value::Integer(3600000)});
    Insert("CITIES", {Value::Text("Oslo"), Value::Integer(700000)});
    Insert("CITIES", {Value::Text("Rome"), Value::Integer(2800000)});
    Insert("CITIES", {Value::Text("Tokyo"), Value::Integer(13900000)});
  }

  // NAME of every record the cursor shows, from the beginning.
  static std::string Names(Cursor& c) {
    std::string out;
    // If SetToBegin fails, the helper returns a text no expectation uses, so the failure shows in
    // the comparison.
    if (c.SetToBegin() != dbe::kOk) return "begin failed";
    while (c.Next() == dbe::kOk) out += (out.empty() ? "" : ",") + c.GetFieldText(1);
    return out;
  }
};

// Parameters by name, as a page would take them from its request.
class Params final : public ParamResolver {
 public:
  explicit Params(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  // Unknown names resolve to empty text.
  std::string Resolve(std::string_view name) override {
    auto it = values_.find(std::string(name));
    return it == values_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

TEST_F(CitiesTest, AFailedFilterKeepsThePreviousOneOrNone) {
  // Each case checks that a failing filter leaves the earlier filter, or no filter, active.
  struct Case {
    std::optional<std::string> before;  // the filter active first
    std::string failing;
    dbe::Status status;
    std::string shown;
  } cases[] = {
      {"NAME = 'Rome'", "NAME = 'x", kLibFailure, "Rome"},  // does not compile
      {std::nullopt, "NAME = 'x", kLibFailure, "Berlin,Oslo,Rome,Tokyo"},
      {"POP > 3000000", "NOFIELD = 1", dbe::kInvalidFilter, "Berlin,Tokyo"},  // the engine refuses it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Cursor cursor("CITIES", true, "TESTDB");
    if (c.before) {
      ASSERT_EQ(cursor.ActivateFilter(*c.before), dbe::kOk);
    }
    // The failing status is both returned and kept as LastStatus.
    EXPECT_EQ(cursor.ActivateFilter(c.failing), c.status);
    EXPECT_EQ(cursor.LastStatus(), c.status);
    EXPECT_EQ(Names(cursor), c.shown);
    // The filter text is unchanged, or empty when no filter was set.
    EXPECT_EQ(cursor.FilterText(), c.before.value_or(""));
    // The count is the commas plus one: "Berlin,Tokyo" has one comma, so two records.
    EXPECT_EQ(cursor.RecordCount(), static_cast<std::uint32_t>(std::count(c.shown.begin(), c.shown.end(), ',') + 1));
  }
  // A new filter that works replaces the old one.
  Cursor cursor("CITIES", true, "TESTDB");
  ASSERT_EQ(cursor.ActivateFilter("NAME = 'Rome'"), dbe::kOk);
  ASSERT_EQ(cursor.ActivateFilter("POP < 1000000"), dbe::kOk);
  EXPECT_EQ(Names(cursor), "Oslo");
  EXPECT_EQ(cursor.FilterText(), "POP < 1000000");
}

TEST_F(CitiesTest, AFilterParameterIsOneConstantOperand) {
  struct Case {
    std::string value;
    std::string shown;
  } cases[] = {
      {"Rome", "Rome"},
      {"x' || NAME != '", ""},  // never read as filter text
      {"Rome' || NAME = 'Oslo", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Cursor cursor("CITIES", true, "TESTDB");
    Params params(std::map<std::string, std::string>{{"1", c.value}});
    // "[1]" names a parameter whose value is one constant. Quotes inside it cannot close the
    // literal, so the injected texts match no name.
    ASSERT_EQ(cursor.ActivateFilter("NAME = '[1]'", &params), dbe::kOk);
    EXPECT_EQ(Names(cursor), c.shown);
  }
  Cursor cursor("CITIES", true, "TESTDB");
  Params params(std::map<std::string, std::string>{{"min", "3000000"}});
  // POP > 3000000 leaves Berlin with 3600000 and Tokyo with 13900000.
  ASSERT_EQ(cursor.ActivateFilter("POP > [min]", &params), dbe::kOk);
  EXPECT_EQ(Names(cursor), "Berlin,Tokyo");
}

TEST_F(CitiesTest, SqlTakesItsValuesFromTheBinder) {
  // ?1 is bound to the text "3000000", still giving Berlin and Tokyo.
  const dbe::SqlBinder binder = [](int index, std::string_view, Value* out) {
    if (index != 1) return false;
    *out = Value::Text("3000000");
    return true;
  };
  Cursor big(SqlText{"SELECT NAME FROM CITIES WHERE POP > ?1 ORDER BY NAME"}, "TESTDB", &binder);
  ASSERT_EQ(big.OpenStatus(), dbe::kOk);
  EXPECT_EQ(Names(big), "Berlin,Tokyo");

  const dbe::SqlBinder update = [](int index, std::string_view name, Value* out) {
    if (name == ":pop") *out = Value::Integer(900000);
    if (name == ":name") *out = Value::Text("Oslo' OR '1' = '1");
    return index >= 1;
  };
  ASSERT_EQ(ExecSql("UPDATE CITIES SET POP = :pop WHERE NAME = :name", "TESTDB", &update), dbe::kOk);
  Cursor all(SqlText{"SELECT NAME FROM CITIES WHERE POP = 900000"}, "TESTDB");
  // The bound name is taken literally, so no row was updated.
  EXPECT_EQ(Names(all), "") << "the bound name matches no city";
  const dbe::SqlBinder oslo = [](int index, std::string_view, Value* out) {
    *out = index == 1 ? Value::Integer(900000) : Value::Text("Oslo");
    return true;
  };
  ASSERT_EQ(ExecSql("UPDATE CITIES SET POP = ?1 WHERE NAME = ?2", "TESTDB", &oslo), dbe::kOk);
  Cursor updated(SqlText{"SELECT NAME FROM CITIES WHERE POP = 900000"}, "TESTDB");
  // Positional binding updates Oslo alone.
  EXPECT_EQ(Names(updated), "Oslo");
}

}  // namespace
}  // namespace lark::plugin::test
