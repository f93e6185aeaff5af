// Test fixture for the engine.
#include "fixture.h"

namespace dbe {

// Gives every Kind a distinct look in failure messages: text quoted, floats suffixed with f so 1f
// differs from integer 1, dates and times by their stored numbers, bytes by length only.
void PrintTo(const Value& v, std::ostream* os) {
  switch (v.kind()) {
    case Value::Kind::Blank:
      *os << "<blank>";
      break;
    case Value::Kind::Text:
      *os << '\'' << v.text() << '\'';
      break;
    case Value::Kind::Logical:
      *os << (v.logical() ? "true" : "false");
      break;
    case Value::Kind::Integer:
      *os << v.integer();
      break;
    case Value::Kind::Float:
      *os << v.number() << 'f';
      break;
    case Value::Kind::Date:
      *os << "day " << v.date().day;
      break;
    case Value::Kind::Time:
      *os << "time " << v.time().ms;
      break;
    case Value::Kind::Timestamp:
      *os << "ts " << v.timestamp().ms;
      break;
    case Value::Kind::Bytes:
      *os << v.bytes().size() << " bytes";
      break;
  }
}

}  // namespace dbe

namespace dbe::test {

::testing::AssertionResult Ok(Status s) { return Is(kOk, s); }

::testing::AssertionResult Is(Status want, Status got) {
  // On a mismatch the message adds GetLastError's code, table, field, native text and SQL, so a
  // failing status carries its context.
  if (want == got) return ::testing::AssertionSuccess();
  ErrorInfo e;
  GetLastError(&e);
  return ::testing::AssertionFailure() << "status " << got << " (" << StatusMessage(got) << "), wanted " << want
                                       << " (" << StatusMessage(want) << "); last error " << e.code << " table '"
                                       << e.table << "' field '" << e.field << "' native '" << e.native << "' sql '"
                                       << e.sql << "'";
}

IndexDesc Index(std::string name, std::vector<std::uint16_t> fields, bool unique, bool descending,
                bool caseInsensitive) {
  IndexDesc d;
  d.name = std::move(name);
  d.fields = std::move(fields);
  d.unique = unique;
  d.descending = descending;
  d.caseInsensitive = caseInsensitive;
  return d;
}

// Col's size goes to units1 and scale to units2. A non-empty primary list becomes a unique primary
// index placed before the secondaries; an empty one leaves the table without a primary index.
TableDef MakeDef(std::string name, std::vector<Col> cols, std::vector<std::uint16_t> primary,
                 std::vector<IndexDesc> secondary) {
  TableDef def;
  def.name = std::move(name);
  for (const Col& c : cols) {
    FieldDesc f;
    f.name = c.name;
    f.type = c.type;
    f.units1 = c.size;
    f.blob = c.blob;
    f.required = c.required;
    f.units2 = c.scale;
    def.fields.push_back(f);
  }
  if (!primary.empty()) {
    IndexDesc p;
    p.primary = true;
    p.unique = true;
    p.fields = std::move(primary);
    def.indexes.push_back(p);
  }
  for (IndexDesc& s : secondary) def.indexes.push_back(std::move(s));
  return def;
}

// The alias file and database folder both live in the test's temporary directory; ASSERT here
// stops the test before its body runs if Init or OpenDatabase fails.
void EngineTest::SetUp() {
  folder_ = tmp_ / "db";
  lark::test::MakeDirs(folder_);
  aliasFile_ = tmp_ / "aliases.conf";
  InitParams params;
  params.aliasFile = aliasFile_;
  ASSERT_TRUE(Ok(Init(&params)));
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &db_)));
}

// Exit is repeated until IsInitialized turns false, so the next test's SetUp starts from a stopped
// engine.
void EngineTest::TearDown() {
  while (IsInitialized()) Exit();
}

void EngineTest::Create(const TableDef& def) { ASSERT_TRUE(Ok(CreateTable(db_, def, false))); }

// EXPECT rather than ASSERT because a value must be returned; c starts as nullptr, and callers
// check it against nullptr.
Cursor* EngineTest::Open(std::string_view table, bool exclusive, bool readOnly) {
  Cursor* c = nullptr;
  EXPECT_TRUE(Ok(OpenTable(db_, table, readOnly, exclusive, &c)));
  return c;
}

// Value i goes to field i+1; a Blank value leaves that field as InitRecord prepared it.
void EngineTest::Insert(Cursor* c, const std::vector<Value>& values) {
  Record r;
  ASSERT_TRUE(Ok(InitRecord(c, &r)));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].blank()) {
      ASSERT_TRUE(Ok(PutField(c, r, static_cast<std::uint16_t>(i + 1), values[i])));
    }
  }
  ASSERT_TRUE(Ok(InsertRecord(c, r, LockReq::None)));
}

std::vector<Value> EngineTest::Column(Cursor* c, std::uint16_t n) {
  EXPECT_TRUE(Ok(SetToBegin(c)));
  return Walk(c, n, true);
}

// Stops at the first status other than kOk, end of table or error alike, so an error shortens the
// list instead of failing here.
std::vector<Value> EngineTest::Walk(Cursor* c, std::uint16_t n, bool forward) {
  std::vector<Value> out;
  Record r;
  while ((forward ? GetNext(c, LockReq::None, &r) : GetPrior(c, LockReq::None, &r)) == kOk) {
    out.push_back(r.Field(n));
  }
  return out;
}

}  // namespace dbe::test
