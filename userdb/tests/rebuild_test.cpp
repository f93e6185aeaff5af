// The rebuild of USERS by AddUserField and DeleteUserField: what a
// successful rebuild keeps and changes, and rebuilds that fail (USERS open
// in another process, an injected failure, a lock at the reopen, a process
// killed midway) changing nothing.
#include <gtest/gtest.h>

#include "helper_process.h"
#include "user_db_fixture.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"

namespace lark::userdb::test {
namespace {

using dbe::FieldType;
using dbe::Value;

// A column's declaration as a reader sees it.
struct Declared {
  std::string name;
  FieldType type;
  // Filled from FieldDesc::units1, the declared size: the tests expect 20 for a String column and
  // 0 for the other types.
  std::uint16_t size;
  bool required;
  friend bool operator==(const Declared&, const Declared&) = default;
};

// The parts of an index that a rebuild has to carry over. With defaulted equality, two whole index
// lists can be compared at once.
struct IndexShape {
  std::string name;
  std::vector<std::uint16_t> fields;
  bool primary;
  bool unique;
  friend bool operator==(const IndexShape&, const IndexShape&) = default;
};

// Adds readers for the USERS column and index declarations, and a snapshot of the whole database,
// so a test can compare what a rebuild left with what was there before.
class RebuildTest : public UserDbTest {
 protected:
  // Lists each USERS column as declared, in the engine's order, leaving out the one named skip.
  // With the default empty skip nothing is left out, so an added column can be checked against the
  // old list by skipping it.
  std::vector<Declared> Declarations(std::string_view skip = {}) {
    std::vector<Declared> out;
    for (const auto& f : Fields("USERS")) {
      if (f.name != skip) out.push_back({f.name, f.type, f.units1, f.required});
    }
    return out;
  }
  std::vector<IndexShape> IndexShapes() {
    std::vector<IndexShape> out;
    for (const auto& i : Indexes("USERS")) out.push_back({i.name, i.fields, i.primary, i.unique});
    return out;
  }
  // Returns a pointer into fields, so the vector must outlive the result. The name must match
  // exactly, case included; otherwise the result is null.
  const dbe::FieldDesc* Column(const std::vector<dbe::FieldDesc>& fields, std::string_view name) {
    for (const auto& f : fields) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
  // USERS and FIELDS whole, and what TEMP holds.
  struct Snapshot {
    std::vector<Row> users, fields, temp;
    std::vector<Declared> columns;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  // TEMP is read only when it exists; an empty vector stands for its absence, so a rebuild that
  // creates or drops TEMP shows up as a difference.
  Snapshot Take() {
    return {All("USERS"), All("FIELDS"), Exists("TEMP") ? All("TEMP") : std::vector<Row>{}, Declarations()};
  }
};

// Each AddUserField call rebuilds USERS. After five of them, a sixth rebuild must keep every row
// exactly, including a BLOB with NUL and CR in it, a time with milliseconds and a blank Boolean.
TEST_F(RebuildTest, AFieldOfEachTypeIsAddedAndEveryRowKeepsItsValues) {
  for (const char* u : {"alice", "bob", "u1", "u2", "u3", "u4", "u5"}) ASSERT_TRUE(udb_.AddUser(u, "pw", ""));
  // Fifteen bytes with a NUL inside. The length is given explicitly so the constructor does not
  // stop at the NUL, and the rebuild must copy all fifteen.
  const std::string groups("Sales\r\nStaff\0x\r", 15);
  Write("USERS", {Value::Text("ALICE")}, {{"SECGROUPS", Blob(groups)}});
  struct Case {
    const char* name;
    int type;
    int size;
    FieldType expected;
    char letter;
  };
  // Type numbers 1, 3, 5, 9 and 10 map to String, Int32, Logical, Date and Time. Only the String
  // case passes a size, and the letter is what FIELDS records in ACCESS.
  const Case cases[] = {{"NICK", 1, 20, FieldType::String, 'W'},
                        {"VISITS", 3, 0, FieldType::Int32, 'X'},
                        {"ACTIVE", 5, 0, FieldType::Logical, 'I'},
                        {"BIRTHDAY", 9, 0, FieldType::Date, 'W'},
                        {"WAKE", 10, 0, FieldType::Time, 'W'}};
  for (const Case& c : cases) {
    ASSERT_TRUE(udb_.AddUserField(c.name, c.size, c.type, c.letter)) << udb_.Reason();
    const auto fields = Fields("USERS");
    const dbe::FieldDesc* f = Column(fields, c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->type, c.expected) << c.name;
    EXPECT_EQ(f->units1, c.expected == FieldType::String ? 20 : 0) << c.name;
    // Field numbers start at 1, so the new column's number equals the column count only when it
    // was appended after all the others.
    EXPECT_EQ(f->number, fields.size()) << "added after every column";
    EXPECT_EQ(Find("FIELDS", {Value::Text(c.name)})["ACCESS"].text(), std::string(1, c.letter));
  }
  // Seven hours in milliseconds plus 123: 7 * 3600000 + 123 = 25200123. A rebuild that drops the
  // sub-second part changes this value.
  const dbe::Time wake{7 * 3600000 + 123};
  dbe::Date birthday;
  ASSERT_EQ(dbe::EncodeDate(3, 15, 1997, &birthday), dbe::kOk);
  Write("USERS", {Value::Text("ALICE")},
        {{"NICK", Value::Text("Al")},
         {"VISITS", Value::Integer(-3)},
         {"ACTIVE", Value::Logical(false)},
         {"BIRTHDAY", Value(birthday)},
         {"WAKE", Value(wake)}});
  const std::vector<Row> before = All("USERS");

  // Cleared so the checks below see only the gauge calls of the CITY rebuild.
  progress_.calls.clear();
  progress_.positions.clear();
  ASSERT_TRUE(udb_.AddUserField("CITY", 30, 1, 'I'));
  std::vector<Row> after = All("USERS");
  ASSERT_EQ(after.size(), before.size());
  // CITY must be blank in every copied row. Erasing it from the map lets the rest of each row be
  // compared with the same row, in the same key order, from before.
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_TRUE(after[i]["CITY"].blank());
    after[i].erase("CITY");
    EXPECT_EQ(after[i], before[i]) << i;
  }
  Row alice = User("ALICE");
  EXPECT_EQ(Bytes(alice["SECGROUPS"]), groups) << "BLOB bytes as stored";
  EXPECT_EQ(alice["WAKE"].time(), wake) << "a time keeps its milliseconds";
  EXPECT_EQ(alice["BIRTHDAY"].date(), birthday);
  EXPECT_EQ(alice["ACTIVE"].kind(), Value::Kind::Logical);
  EXPECT_TRUE(User("BOB")["ACTIVE"].blank()) << "a blank Boolean stays blank";

  EXPECT_EQ(All("TEMP").size(), before.size()) << "TEMP stays with the rows";
  int primaries = 0;
  // Counting the primary indexes catches a rebuild that re-creates the primary key twice, or not
  // at all.
  for (const auto& i : Indexes("USERS")) primaries += i.primary ? 1 : 0;
  EXPECT_EQ(primaries, 1);
  // USERS holds 8 rows, DEFAULT plus the seven added, and the maximum 16 is twice that. A one-row
  // table likewise ends its gauge at 2 in AFailedReopenClosesTheWholeDatabase.
  EXPECT_EQ(progress_.calls, (List{"caption Rebuilding User File...", "max 16", "show", "hide"}));
  EXPECT_EQ(progress_.positions, (std::vector<int>{0, 10, 16}));
  // The list comes back sorted by name, not in the order the fields were added.
  EXPECT_EQ(udb_.ListCustomFields(), (List{"ACTIVE", "BIRTHDAY", "CITY", "NICK", "VISITS", "WAKE"}));
  EXPECT_EQ(udb_.LoginNames().front(), "ALICE") << "USERS is open again";
}

// The column is found by name without regard to case. Both the column and its FIELDS row go, while
// the other custom column and the fixed ones keep their values through the rebuild.
TEST_F(RebuildTest, DeleteUserFieldMatchesTheColumnWithoutCase) {
  ASSERT_TRUE(udb_.AddUser("alice", "pw", ""));
  ASSERT_TRUE(udb_.AddUserField("Email", 40, 1, 'W'));
  ASSERT_TRUE(udb_.AddUserField("NICK", 20, 1, 'W'));
  Write("USERS", {Value::Text("ALICE")}, {{"Email", Value::Text("a@b")}, {"NICK", Value::Text("Al")}});
  ASSERT_TRUE(udb_.DeleteUserField("EMAIL")) << udb_.Reason();
  EXPECT_EQ(Column(Fields("USERS"), "Email"), nullptr);
  EXPECT_TRUE(Find("FIELDS", {Value::Text("Email")}).empty());
  EXPECT_EQ(udb_.ListCustomFields(), List{"NICK"});
  EXPECT_EQ(User("ALICE")["NICK"].text(), "Al");
  EXPECT_EQ(User("ALICE")["PASSHASH"].integer(), PasswordHash("pw"));

  // A second delete finds nothing and fails. The four fixed columns are refused however their
  // names are cased.
  EXPECT_FALSE(udb_.DeleteUserField("EMAIL"));
  for (const char* fixed : {"LOGINNAME", "passhash", "PassType", "SECGROUPS"}) {
    EXPECT_FALSE(udb_.DeleteUserField(fixed)) << fixed;
  }
  // A row left in FIELDS without its column goes without a rebuild.
  Insert("FIELDS", {{"FIELD", Value::Text("GHOST")}, {"ACCESS", Value::Text("W")}});
  progress_.calls.clear();
  // The lower-case name still finds the upper-case FIELDS row.
  EXPECT_TRUE(udb_.DeleteUserField("ghost"));
  EXPECT_TRUE(Find("FIELDS", {Value::Text("GHOST")}).empty());
  EXPECT_TRUE(progress_.calls.empty());
  // NICK keeps its String type through the rebuild that dropped Email.
  EXPECT_EQ(Column(Fields("USERS"), "NICK")->type, FieldType::String);
}

// USERS is re-created with two extra columns, a required Int32 and a String, plus a secondary
// index on CITY. This shows which declarations and indexes each kind of rebuild carries over.
TEST_F(RebuildTest, EveryOtherColumnKeepsItsDeclaration) {
  // USERS is re-created below, so the UserDb is closed first and reopened once the rows are in.
  udb_.CloseUserDB();
  // The first of the schema's definitions is used as USERS, with the two columns and the index
  // appended to it.
  dbe::TableDef users = UserTableDefs()[0];
  dbe::FieldDesc level;
  level.name = "LEVEL";
  level.type = FieldType::Int32;
  level.required = true;
  dbe::FieldDesc city;
  city.name = "CITY";
  city.type = FieldType::String;
  city.units1 = 30;
  users.fields.push_back(level);
  users.fields.push_back(city);
  dbe::IndexDesc byCity;
  byCity.name = "BYCITY";
  // Field 6 is CITY: the four base columns come first, then LEVEL as 5 and CITY as 6.
  byCity.fields = {6};
  users.indexes.push_back(byCity);
  ASSERT_EQ(dbe::CreateTable(db_, users, true), dbe::kOk);
  // LEVEL is required, so even DEFAULT needs a value for it.
  Insert("USERS", {{"LOGINNAME", Value::Text("DEFAULT")}, {"LEVEL", Value::Integer(0)}});
  Insert("USERS",
         {{"LOGINNAME", Value::Text("ALICE")}, {"LEVEL", Value::Integer(2)}, {"CITY", Value::Text("Rome")}});
  ASSERT_TRUE(udb_.OpenUserDB("", folder_, "", false));
  const auto columns = Declarations();
  const auto indexes = IndexShapes();
  // The primary index and BYCITY.
  ASSERT_EQ(indexes.size(), 2u);

  ASSERT_TRUE(udb_.AddUserField("NICK", 20, 1, 'W'));
  // Adding a field keeps every other declaration and both indexes.
  EXPECT_EQ(Declarations("NICK"), columns);
  EXPECT_EQ(IndexShapes(), indexes);
  ASSERT_TRUE(udb_.DeleteUserField("nick"));
  EXPECT_EQ(Declarations(), columns);
  const auto left = IndexShapes();
  ASSERT_EQ(left.size(), 1u) << "only the primary index is re-created";
  EXPECT_TRUE(left[0].primary);
  EXPECT_EQ(left[0].fields, std::vector<std::uint16_t>{1});
  // The values of the hand-added columns survive both the add and the delete rebuilds.
  EXPECT_EQ(User("ALICE")["CITY"].text(), "Rome");
  EXPECT_EQ(User("ALICE")["LEVEL"].integer(), 2);
}

// Each case breaks one rule of AddUserField: a space, a leading digit, a semicolon or a quote;
// ROWID, oid or a leading underscore; a fixed column; an existing column in another case; 32
// characters; an empty name; a String size of 0 or 256; type numbers 2, 4 and 6; or the access
// letter Q.
TEST_F(RebuildTest, RefusedFieldsChangeNothing) {
  ASSERT_TRUE(udb_.AddUserField("NICK", 20, 1, 'W'));
  const Snapshot before = Take();
  progress_.calls.clear();
  struct Case {
    std::string name;
    int type;
    int size;
    char letter;
  };
  const Case cases[] = {
      {"A B", 1, 10, 'W'},       {"1X", 1, 10, 'W'},
      {"X;Y", 1, 10, 'W'},       {"ROWID", 3, 0, 'W'},
      {"oid", 3, 0, 'W'},        {"_X", 3, 0, 'W'},
      {"LOGINNAME", 1, 10, 'W'}, {"passhash", 3, 0, 'W'},
      {"nick", 1, 10, 'W'},      {std::string(32, 'A'), 3, 0, 'W'},
      {"CITY", 1, 0, 'W'},       {"CITY", 1, 256, 'W'},
      {"CITY", 2, 0, 'W'},       {"CITY", 4, 0, 'W'},
      {"CITY", 6, 0, 'W'},       {"CITY", 1, 10, 'Q'},
      {"", 1, 10, 'W'},          {"A\"B", 1, 10, 'W'},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(udb_.AddUserField(c.name, c.size, c.type, c.letter)) << c.name << " " << c.type;
    EXPECT_FALSE(udb_.Reason().empty());
  }
  // Take covers USERS, FIELDS, TEMP and the column declarations, so a refusal must leave all four
  // untouched.
  EXPECT_EQ(Take(), before);
  EXPECT_TRUE(progress_.calls.empty()) << "refused before anything is touched";
}

// With USERS open shared in another process, the rebuild throws DbError with kTableInUse and names
// USERS. The UserDb must stay open with USERS reopened, and the gauge must be hidden again.
TEST_F(RebuildTest, USERSOpenInAnotherProcessRefusesTheRebuild) {
  const Snapshot before = Take();
  dbe::test::HelperProcess server(aliasFile_);
  // Each command sent to the helper is expected to return 0.
  ASSERT_EQ(server.Send("open " + folder_ + " USERS shared"), 0);
  try {
    udb_.AddUserField("NICK", 20, 1, 'W');
    ADD_FAILURE() << "the rebuild ran";
  } catch (const DbError& e) {
    EXPECT_EQ(e.status(), dbe::kTableInUse) << e.what();
    EXPECT_EQ(e.table(), "USERS") << e.what();
  }
  EXPECT_EQ(Take(), before);
  EXPECT_TRUE(udb_.IsOpen());
  List members, others;
  EXPECT_TRUE(udb_.GetUserGroups("DEFAULT", &members, &others)) << "USERS is open again";
  EXPECT_TRUE(progress_.Hidden());
  ASSERT_EQ(server.Send("close"), 0);
  EXPECT_TRUE(udb_.AddUserField("NICK", 20, 1, 'W')) << "once nobody else has it open";
}

// Here the rebuild itself succeeds but reopening USERS fails. Unlike a refused rebuild, this
// leaves the UserDb closed and every later routine throwing.
TEST_F(RebuildTest, AFailedReopenClosesTheWholeDatabase) {
  dbe::test::HelperProcess other(aliasFile_);
  // The gauge's last setting comes just before the reopen: another process
  // takes USERS for itself then.
  progress_.onPos = [&](int pos) {
    // With only DEFAULT in USERS the gauge maximum is 2, twice the one row, so position 2 is its
    // last setting.
    if (pos == 2) {
      EXPECT_EQ(other.Send("open " + folder_ + " USERS exclusive"), 0);
    }
  };
  try {
    udb_.AddUserField("NICK", 20, 1, 'W');
    ADD_FAILURE() << "the reopen succeeded";
  } catch (const DbError& e) {
    EXPECT_EQ(e.status(), dbe::kTableInUse);
    EXPECT_EQ(e.table(), "USERS");
    // The message text must name the table too, not only e.table().
    EXPECT_NE(std::string(e.what()).find("USERS"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(udb_.IsOpen());
  // The fixture closes its cursor after every read, so any cursor counted here would be one the
  // UserDb kept.
  EXPECT_EQ(OpenCursors(), 0u) << "every table closed";
  EXPECT_TRUE(progress_.Hidden());
  // A routine on the closed database throws rather than returning false.
  EXPECT_THROW(udb_.ListCustomFields(), DbError);
  ASSERT_EQ(other.Send("close"), 0);
  // Once the other process lets go, the fixture can read USERS and find the NICK column the
  // rebuild had written.
  EXPECT_NE(Column(Fields("USERS"), "NICK"), nullptr) << "the rebuild itself had succeeded";
}

// A fault hook fails the rebuild at a chosen step and copied count. Each failure must leave USERS,
// FIELDS, TEMP and the declarations exactly as before, the UserDb open and the gauge hidden.
TEST_F(RebuildTest, AnInjectedFailureChangesNothing) {
  for (const char* u : {"alice", "bob", "carol", "dave"}) ASSERT_TRUE(udb_.AddUser(u, "pw", ""));
  ASSERT_TRUE(udb_.AddUserField("NICK", 20, 1, 'W')) << "TEMP exists from here on";
  // A stale CITY row with letter X and no column. The later successful add must update this row
  // rather than insert a second one, as the checks at the end show.
  Insert("FIELDS", {{"FIELD", Value::Text("CITY")}, {"ACCESS", Value::Text("X")}});
  const Snapshot before = Take();
  struct Case {
    RebuildStep step;
    std::uint32_t copied;
  };
  for (const Case c : {Case{RebuildStep::CopyRecord, 7}, Case{RebuildStep::PrimaryIndex, 10},
                       Case{RebuildStep::CopyRecord, 2}}) {
    // The hook sees every step with its running copied count, and returns kIoError only for the
    // one pair of the case.
    udb_.SetRebuildFault([c](RebuildStep step, std::uint32_t copied) {
      return step == c.step && copied == c.copied ? dbe::kIoError : dbe::kOk;
    });
    progress_.calls.clear();
    EXPECT_THROW(udb_.AddUserField("CITY", 30, 1, 'W'), DbError) << c.copied;
    EXPECT_EQ(Take(), before) << c.copied;
    EXPECT_TRUE(progress_.Hidden());
    EXPECT_TRUE(udb_.IsOpen());
    // Deleting NICK needs a rebuild too, so the same fault breaks it.
    EXPECT_THROW(udb_.DeleteUserField("NICK"), DbError) << c.copied;
    EXPECT_EQ(Take(), before) << c.copied;
  }
  // A null hook removes the fault.
  udb_.SetRebuildFault(nullptr);
  ASSERT_TRUE(udb_.AddUserField("CITY", 30, 1, 'W')) << udb_.Reason();
  EXPECT_EQ(Find("FIELDS", {Value::Text("CITY")})["ACCESS"].text(), "W") << "the stale row gets the letter";
  EXPECT_EQ(All("FIELDS").size(), before.fields.size());
}

// A child process killed partway through copying 5001 rows must leave the rows, the four columns
// and the absence of TEMP as they were.
TEST_F(RebuildTest, AProcessKilledDuringTheCopyLosesNoUser) {
  std::vector<Row> users;
  // Users U10000 to U14999 with distinct hashes, plus DEFAULT, make 5001 rows. That is enough for
  // the gauge to pass 1000 while the copy is still running.
  for (int i = 0; i < 5000; ++i) {
    users.push_back(
        {{"LOGINNAME", Value::Text("U" + std::to_string(10000 + i))}, {"PASSHASH", Value::Integer(i)}});
  }
  ASSERT_EQ(dbe::BeginTransaction(db_), dbe::kOk);
  Insert("USERS", users);
  ASSERT_EQ(dbe::CommitTransaction(db_), dbe::kOk);
  // The UserDb lets go of USERS so the child process can open it for its own rebuild.
  udb_.CloseUserDB();
  const std::vector<Row> before = All("USERS");
  ASSERT_EQ(before.size(), 5001u);
  {
    // It says when the gauge passes 1000, and waits there.
    dbe::test::HelperProcess child("userdb_rebuild_child", {aliasFile_, folder_});
    // Receive gives the position the child printed once its gauge passed 1000. The child then
    // blocks reading its input until killed.
    EXPECT_GE(child.Receive(), 1000) << "the child ended before the copy";
    child.Kill();
  }
  EXPECT_EQ(All("USERS"), before);
  EXPECT_EQ(Fields("USERS").size(), 4u);
  // No rebuild finished in this test, so TEMP could exist only if the killed child had left one
  // behind.
  EXPECT_FALSE(Exists("TEMP"));
  ASSERT_TRUE(udb_.OpenUserDB("", folder_, "", false));
  EXPECT_TRUE(udb_.AddUserField("NICK", 20, 1, 'W')) << "nothing of the dead process is in the way";
}

}  // namespace
}  // namespace lark::userdb::test
