// The engine's life, sessions, aliases, databases and tables by name,
// table definitions, dates and statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "fixture.h"

namespace dbe::test {
namespace {

namespace fs = std::filesystem;

// Init and AddRef each add a client, and Exit and Release each remove one. Init, AddRef and a
// second Init make 3 clients. Exit and Release then leave one, so the engine stays up, and the
// last Exit stops it. Before any Init, AddRef and Exit report kNotInitialized.
TEST(EngineLife, InitAndExitAreCounted) {
  lark::test::TempDir tmp;
  InitParams p;
  p.aliasFile = tmp / "aliases.conf";
  EXPECT_TRUE(Is(kNotInitialized, AddRef()));
  EXPECT_TRUE(Is(kNotInitialized, Exit()));
  ASSERT_TRUE(Ok(Init(&p)));
  ASSERT_TRUE(Ok(AddRef()));  // a component that relies on an earlier start
  ASSERT_TRUE(Ok(Init(&p)));
  Session* s = nullptr;
  ASSERT_TRUE(Ok(StartSession(&s)));
  SysInfo info;
  ASSERT_TRUE(Ok(GetSysInfo(&info)));
  EXPECT_EQ(3u, info.clients);
  EXPECT_EQ(1u, info.sessions);
  ASSERT_TRUE(Ok(Exit()));
  ASSERT_TRUE(Ok(Release()));
  EXPECT_TRUE(IsInitialized());
  SessionInfo si;
  EXPECT_TRUE(Ok(GetSessionInfo(s, &si)));  // the session outlives the other components' exits
  ASSERT_TRUE(Ok(Exit()));
  EXPECT_FALSE(IsInitialized());
  Session* cur = nullptr;
  // Once the last client has exited, calls that need the engine report kNotInitialized.
  EXPECT_TRUE(Is(kNotInitialized, GetCurrentSession(&cur)));
  // A new start works from scratch.
  ASSERT_TRUE(Ok(Init(&p)));
  ASSERT_TRUE(Ok(GetCurrentSession(&cur)));
  ASSERT_TRUE(Ok(GetSessionInfo(cur, &si)));
  // After a restart, the current session is the default one, numbered 0.
  EXPECT_EQ(0, si.number);
  ASSERT_TRUE(Ok(Exit()));
}

// SessionTest adds nothing to EngineTest; it only gives the session tests their own name.
class SessionTest : public EngineTest {};

TEST_F(SessionTest, NumbersAreTheLowestFreeAndCurrentPerThread) {
  Session* def = nullptr;
  ASSERT_TRUE(Ok(GetCurrentSession(&def)));
  std::vector<Session*> s(3);
  for (auto& one : s) ASSERT_TRUE(Ok(StartSession(&one)));
  auto number = [](Session* x) {
    SessionInfo i;
    EXPECT_TRUE(Ok(GetSessionInfo(x, &i)));
    return i.number;
  };
  // The default session holds 0, so the three new sessions get 1, 2 and 3, and the last one
  // started becomes this thread's current session.
  EXPECT_EQ(1, number(s[0]));
  EXPECT_EQ(3, number(s[2]));
  Session* cur = nullptr;
  ASSERT_TRUE(Ok(GetCurrentSession(&cur)));
  EXPECT_EQ(s[2], cur);
  // Closing number 2 frees it, and the next start takes the lowest free number, 2, not 4.
  ASSERT_TRUE(Ok(CloseSession(s[1])));
  Session* again = nullptr;
  ASSERT_TRUE(Ok(StartSession(&again)));
  EXPECT_EQ(2, number(again));
  // Another thread starts in the default session and chooses its own.
  std::thread([&] {
    Session* t = nullptr;
    EXPECT_TRUE(Ok(GetCurrentSession(&t)));
    EXPECT_EQ(def, t);
    // Choosing a session in the other thread leaves this thread's current session unchanged; it is
    // still `again` after the join.
    EXPECT_TRUE(Ok(SetCurrentSession(s[0])));
    EXPECT_TRUE(Ok(GetCurrentSession(&t)));
    EXPECT_EQ(s[0], t);
  }).join();
  ASSERT_TRUE(Ok(GetCurrentSession(&cur)));
  EXPECT_EQ(again, cur);
  // A closed current session falls back to the default one.
  ASSERT_TRUE(Ok(CloseSession(again)));
  ASSERT_TRUE(Ok(GetCurrentSession(&cur)));
  EXPECT_EQ(def, cur);
  // The default session cannot be closed, and a null handle cannot become current.
  EXPECT_TRUE(Is(kNotSupported, CloseSession(def)));
  EXPECT_TRUE(Is(kInvalidHandle, SetCurrentSession(nullptr)));
}

// With 0 taken by the default session, the loop stops after sessions 1 to 255. all[100] holds
// number 101, so closing it and starting again gives 101.
TEST_F(SessionTest, AtMost255Sessions) {
  std::vector<Session*> all;
  Session* s = nullptr;
  while (StartSession(&s) == kOk) all.push_back(s);
  EXPECT_EQ(255u, all.size());
  EXPECT_TRUE(Is(kNoFreeSession, StartSession(&s)));
  ASSERT_TRUE(Ok(CloseSession(all[100])));
  ASSERT_TRUE(Ok(StartSession(&s)));
  SessionInfo i;
  ASSERT_TRUE(Ok(GetSessionInfo(s, &i)));
  EXPECT_EQ(101, i.number);
  // all[100] is skipped because it is already closed, and s took its place; the statuses of these
  // closes are not checked.
  for (Session* x : all) {
    if (x != all[100]) CloseSession(x);
  }
  CloseSession(s);
}

// The figures are compared with a snapshot, so sessions, databases and cursors the fixture opened
// do not matter. One database and two cursors in a new session raise each total by those counts,
// and closing the session brings every total back.
TEST_F(SessionTest, SystemFiguresCountSessionsDatabasesAndCursors) {
  Create(MakeDef("T", {{"A", FieldType::Int32}}, {1}));
  SysInfo before;
  ASSERT_TRUE(Ok(GetSysInfo(&before)));
  Session* s = nullptr;
  ASSERT_TRUE(Ok(StartSession(&s)));
  Database* db = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &db)));
  Cursor* c1 = nullptr;
  Cursor* c2 = nullptr;
  ASSERT_TRUE(Ok(OpenTable(db, "T", false, false, &c1)));
  // A cloned cursor counts as a cursor of its own.
  ASSERT_TRUE(Ok(CloneCursor(c1, true, &c2)));
  SysInfo after;
  ASSERT_TRUE(Ok(GetSysInfo(&after)));
  EXPECT_EQ(before.sessions + 1, after.sessions);
  EXPECT_EQ(before.databases + 1, after.databases);
  EXPECT_EQ(before.cursors + 2, after.cursors);
  EXPECT_GT(after.bufferSpace, 0u);
  EXPECT_EQ(1u, after.drivers);
  SessionInfo si;
  ASSERT_TRUE(Ok(GetSessionInfo(s, &si)));
  EXPECT_EQ(1u, si.databases);
  EXPECT_EQ(2u, si.cursors);
  ASSERT_TRUE(Ok(CloseSession(s)));
  ASSERT_TRUE(Ok(GetSysInfo(&after)));
  EXPECT_EQ(before.sessions, after.sessions);
  EXPECT_EQ(before.databases, after.databases);
  EXPECT_EQ(before.cursors, after.cursors);
}

class AliasTest : public EngineTest {};

// The alias is written to the alias file upper-cased, with its folder ending in "/". Opening it by
// any case of the name gives the canonical folder with a trailing "/".
TEST_F(AliasTest, PersistentAliasesAreFoundWithoutCase) {
  ASSERT_TRUE(Ok(AddAlias("Larkspire", "PATH:" + folder_, true)));
  for (const char* name : {"LARKSPIRE", "larkspire", "Larkspire"}) {
    Database* db = nullptr;
    EXPECT_TRUE(Ok(OpenDatabase(name, &db))) << name;
    std::string f;
    ASSERT_TRUE(Ok(GetDatabaseFolder(db, &f)));
    EXPECT_EQ(fs::canonical(folder_).string() + "/", f);
  }
  const std::string text = lark::test::ReadFile(aliasFile_);
  EXPECT_NE(std::string::npos, text.find("LARKSPIRE=PATH:" + folder_ + "/")) << text;
  Database* db = nullptr;
  EXPECT_TRUE(Is(kNoSuchDatabase, OpenDatabase("Nowhere", &db)));
}

// An alias added with false is usable in this process, but the alias file is never created.
TEST_F(AliasTest, ProcessAliasesStayOutOfTheFile) {
  ASSERT_TRUE(Ok(AddAlias("LarkData", "PATH:" + folder_, false)));
  Database* db = nullptr;
  EXPECT_TRUE(Ok(OpenDatabase("LARKDATA", &db)));
  EXPECT_FALSE(lark::test::FileExists(aliasFile_));
}

// A bad name or bad parameters give kInvalidName, even when the fault is in the path. Rejected
// names include empty ones, names with a space or slash, and the long one. The parameters must
// start with PATH in any case and give an absolute path without a drive letter, with no newline,
// and not empty. A backslash path is stored as "/srv/larkdb/". "Ok" was never added, so looking it
// up gives kNoSuchDatabase.
TEST_F(AliasTest, NamesAndFoldersAreChecked) {
  struct Case {
    std::string name, params;
    Status status;
  };
  const Case cases[] = {
      {"LarkDB", "PATH:/srv/larkdb", kOk},
      {"LarkDB2", "path:\\srv\\larkdb\\", kOk},
      {"", "PATH:/x", kInvalidName},
      {"bad name", "PATH:/x", kInvalidName},
      {"a/b", "PATH:/x", kInvalidName},
      {"ThisNameIsMuchLongerThanThirtyOneChars", "PATH:/x", kInvalidName},
      {"Ok", "/x", kInvalidName},
      {"Ok", "PATH:relative/x", kInvalidName},
      {"Ok", "PATH:C:\\LARK\\DATA\\", kInvalidName},
      {"Ok", std::string("PATH:/x\n[Other]"), kInvalidName},
      {"Ok", "PATH:", kInvalidName},
  };
  for (const Case& k : cases) EXPECT_TRUE(Is(k.status, AddAlias(k.name, k.params, true))) << k.name << k.params;
  std::string f;
  ASSERT_TRUE(Ok(GetAliasPath("larkdb2", &f)));
  EXPECT_EQ("/srv/larkdb/", f);
  EXPECT_TRUE(Is(kNoSuchDatabase, GetAliasPath("Ok", &f)));
}

// Adding the same name in another case with the same folder, a trailing "/" aside, logs nothing. A
// different folder replaces the old one and logs a single line naming both folders.
TEST_F(AliasTest, AnExistingNameMovesToTheNewFolderAndSaysSo) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_TRUE(Ok(AddAlias("Forums", "PATH:/old/place", true)));
  ASSERT_TRUE(Ok(AddAlias("FORUMS", "PATH:/old/place/", true)));
  EXPECT_TRUE(lines.empty());
  ASSERT_TRUE(Ok(AddAlias("forums", "PATH:/new/place", true)));
  // The sink is removed before the checks, so later log lines do not reach `lines`, which the
  // lambda captures by reference.
  SetLogSink(nullptr);
  std::string f;
  ASSERT_TRUE(Ok(GetAliasPath("Forums", &f)));
  EXPECT_EQ("/new/place/", f);
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("/old/place/"));
  EXPECT_NE(std::string::npos, lines[0].find("/new/place/"));
}

class TableNameTest : public EngineTest {};

// Opening a missing table, asking whether it exists, and opening an alias to a missing folder all
// leave the disk as it was: the empty folder stays empty and the missing one is not made.
TEST_F(TableNameTest, OpeningCreatesNothing) {
  const std::string empty = tmp_ / "empty";
  lark::test::MakeDirs(empty);
  ASSERT_TRUE(Ok(AddAlias("Empty", "PATH:" + empty, true)));
  Database* db = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase("Empty", &db)));
  Cursor* c = nullptr;
  EXPECT_TRUE(Is(kNoSuchTable, OpenTable(db, "USERS", false, false, &c)));
  bool exists = true;
  ASSERT_TRUE(Ok(TableExists(db, "USERS", &exists)));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(fs::is_empty(empty));
  ASSERT_TRUE(Ok(AddAlias("Missing", "PATH:" + (tmp_ / "missing"), true)));
  EXPECT_TRUE(Is(kNoSuchDatabase, OpenDatabase("Missing", &db)));
  EXPECT_FALSE(fs::exists(tmp_ / "missing"));
}

// Table names match in any case, and a ".db" or ".DBF" ending is dropped, but ".txt" is not. An
// empty name and "sqlite_master" are invalid names, while ".db" alone names no table. The database
// opened with "" needs a folder path before the table name, with either kind of slash; a bare name
// is not found there.
TEST_F(TableNameTest, NamesMatchWithoutCaseAndWithTheDbEnding) {
  for (const char* t : {"USERS", "ACCESS", "LDVIEWS"}) Create(MakeDef(t, {{"A", FieldType::Int32}}, {}));
  Database* standard = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase("", &standard)));
  struct Case {
    Database* db;
    std::string name;
    Status status;
  };
  const Case cases[] = {
      {db_, "users.db", kOk},
      {db_, "Access", kOk},
      {db_, "LDViews", kOk},
      {db_, "ldviews.DBF", kOk},
      {db_, "USERS.txt", kNoSuchTable},
      {db_, "GROUPS", kNoSuchTable},
      {db_, "", kInvalidName},
      {db_, ".db", kNoSuchTable},
      {db_, "sqlite_master", kInvalidName},
      {standard, folder_ + "/Users.db", kOk},
      {standard, "\\" + folder_.substr(1) + "\\ACCESS", kOk},
      {standard, "USERS", kNoSuchTable},  // the standard database takes full paths
      {standard, tmp_ / "nowhere/USERS", kNoSuchTable},
  };
  for (const Case& k : cases) {
    Cursor* c = nullptr;
    EXPECT_TRUE(Is(k.status, OpenTable(k.db, k.name, true, false, &c))) << k.name;
    if (k.status == kOk) {
      CursorProps p;
      ASSERT_TRUE(Ok(GetCursorProps(c, &p)));
      // Whatever spelling was used, the cursor reports the table's stored name.
      EXPECT_TRUE(p.tableName == "USERS" || p.tableName == "ACCESS" || p.tableName == "LDVIEWS") << p.tableName;
      ASSERT_TRUE(Ok(CloseCursor(c)));
    }
  }
}

// Each bad definition is refused with its own status: no fields, a string length of 0 or 256, a
// bytes length of 0, field names that differ only in case, an empty name, a Memo BLOB in the key,
// an index on a field that does not exist, an index named PRIMARY, index names that differ only in
// case, an Unknown type, or another table type. None of them creates tables.sqlite.
TEST_F(TableNameTest, DefinitionsAreCheckedBeforeAnythingIsCreated) {
  auto def = [](std::vector<Col> cols, std::vector<std::uint16_t> primary, std::vector<IndexDesc> more = {}) {
    return MakeDef("BAD", std::move(cols), std::move(primary), std::move(more));
  };
  struct Case {
    TableDef def;
    Status status;
  };
  TableDef typed = def({{"A", FieldType::Int32}}, {});
  typed.tableType = "PARADOX";
  const Case cases[] = {
      {def({}, {}), kInvalidValue},
      {def({{"A", FieldType::String, 0}}, {}), kInvalidValue},
      {def({{"A", FieldType::String, 256}}, {}), kInvalidValue},
      {def({{"A", FieldType::Bytes, 0}}, {}), kInvalidValue},
      {def({{"A", FieldType::Int32}, {"a", FieldType::Int32}}, {}), kInvalidName},
      {def({{"", FieldType::Int32}}, {}), kInvalidName},
      {def({{"A", FieldType::Int32}, {"B", FieldType::Int32}}, {2}), kInvalidValue},
      {def({{"A", FieldType::Blob, 0, BlobKind::Memo}}, {1}), kInvalidValue},
      {def({{"A", FieldType::Int32}}, {}, {Index("X", {3})}), kNoSuchField},
      {def({{"A", FieldType::Int32}}, {}, {Index("PRIMARY", {1})}), kInvalidName},
      {def({{"A", FieldType::Int32}}, {}, {Index("X", {1}), Index("x", {1})}), kInvalidName},
      {def({{"A", FieldType::Unknown}}, {}), kInvalidValue},
      {typed, kNotSupported},
  };
  for (const Case& k : cases) EXPECT_TRUE(Is(k.status, CreateTable(db_, k.def, false)));
  EXPECT_FALSE(lark::test::FileExists(folder_ + "/tables.sqlite"));
}

// Creating an existing table without the replace flag gives kTableExists. With true, the table is
// replaced: its rows are gone, and it takes the new fields and indexes, with BYB second of the two
// indexes.
TEST_F(TableNameTest, CreateReplaceAndDelete) {
  const TableDef v1 = MakeDef("Temp", {{"A", FieldType::Int32}}, {1});
  Create(v1);
  EXPECT_TRUE(Is(kTableExists, CreateTable(db_, v1, false)));
  Cursor* c = Open("TEMP");
  Insert(c, {I(1)});
  ASSERT_TRUE(Ok(CloseCursor(c)));
  const TableDef v2 = MakeDef("TEMP", {{"A", FieldType::Int32}, {"B", FieldType::String, 3}}, {1},
                              {Index("BYB", {2}, true)});
  ASSERT_TRUE(Ok(CreateTable(db_, v2, true)));
  c = Open("temp");
  EXPECT_TRUE(Column(c, 1).empty());
  std::vector<FieldDesc> d;
  ASSERT_TRUE(Ok(GetFieldDescs(c, &d)));
  EXPECT_EQ(2u, d.size());
  std::vector<IndexDesc> ix;
  ASSERT_TRUE(Ok(GetIndexDescs(c, &ix)));
  ASSERT_EQ(2u, ix.size());
  EXPECT_EQ("BYB", ix[1].name);
  EXPECT_TRUE(ix[1].unique);
  ASSERT_TRUE(Ok(CloseCursor(c)));
  // Deleting accepts the ".db" name, and a second delete reports kNoSuchTable.
  ASSERT_TRUE(Ok(DeleteTable(db_, "temp.db")));
  EXPECT_TRUE(Is(kNoSuchTable, DeleteTable(db_, "TEMP")));
  bool exists = true;
  ASSERT_TRUE(Ok(TableExists(db_, "TEMP", &exists)));
  EXPECT_FALSE(exists);
}

// A table made through plain SQL gets field types from its column affinity: INTEGER gives Int32,
// TEXT gives a String of 255, REAL and NUMERIC give Float, and BLOB or no type give Blob.
TEST_F(TableNameTest, ForeignTablesAreReadByAffinity) {
  ASSERT_TRUE(Ok(ExecSql(db_, "CREATE TABLE F (i INTEGER, t TEXT, r REAL, b BLOB, n NUMERIC, x)", nullptr)));
  Cursor* c = Open("F");
  std::vector<FieldDesc> d;
  ASSERT_TRUE(Ok(GetFieldDescs(c, &d)));
  const FieldType want[] = {FieldType::Int32, FieldType::String, FieldType::Float,
                            FieldType::Blob,  FieldType::Float,  FieldType::Blob};
  ASSERT_EQ(6u, d.size());
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(want[i], d[i].type) << d[i].name;
  EXPECT_EQ(255, d[1].units1);
}

// Dates are day numbers: 1/1/1 is 1721426, 1/1/2000 is 2451545 and 12/31/9999 is 5373484. February
// 29 is valid in 1996 but not in 1997 or 1900, and year 0 is refused. Day 5 lies before the first
// day, so decoding it fails. Times are milliseconds since midnight, so 13:07 and 30500 ms is
// 47250500. A timestamp is the day times 86400000 plus the time.
TEST(Dates, DayNumbersTimesAndTimestamps) {
  struct Case {
    int m, d, y;
    Status status;
    std::int32_t day;
  };
  const Case cases[] = {
      {3, 15, 1997, kOk, 2450523}, {1, 1, 2000, kOk, 2451545},     {2, 29, 1996, kOk, 2450143},
      {12, 31, 9999, kOk, 5373484}, {1, 1, 1, kOk, 1721426},        {2, 29, 1997, kInvalidValue, 0},
      {2, 29, 1900, kInvalidValue, 0}, {13, 1, 2000, kInvalidValue, 0}, {4, 31, 2000, kInvalidValue, 0},
      {1, 1, 0, kInvalidValue, 0},  {1, 0, 2000, kInvalidValue, 0},
  };
  for (const Case& k : cases) {
    Date d{};
    ASSERT_TRUE(Is(k.status, EncodeDate(k.m, k.d, k.y, &d))) << k.m << "/" << k.d << "/" << k.y;
    if (k.status != kOk) continue;
    EXPECT_EQ(k.day, d.day);
    int m = 0, dd = 0, y = 0;
    ASSERT_TRUE(Ok(DecodeDate(d, &m, &dd, &y)));
    EXPECT_EQ(std::tuple(k.m, k.d, k.y), std::tuple(m, dd, y));
  }
  int m = 0, dd = 0, y = 0;
  EXPECT_TRUE(Is(kInvalidValue, DecodeDate(Date{5}, &m, &dd, &y)));
  Time t{};
  ASSERT_TRUE(Ok(EncodeTime(13, 7, 30500, &t)));
  EXPECT_EQ(13 * 3600000 + 7 * 60000 + 30500, t.ms);
  int h = 0, mi = 0, ms = 0;
  ASSERT_TRUE(Ok(DecodeTime(t, &h, &mi, &ms)));
  EXPECT_EQ(std::tuple(13, 7, 30500), std::tuple(h, mi, ms));
  EXPECT_TRUE(Is(kInvalidValue, EncodeTime(24, 0, 0, &t)));
  EXPECT_TRUE(Is(kInvalidValue, EncodeTime(0, 60, 0, &t)));
  EXPECT_TRUE(Is(kInvalidValue, EncodeTime(0, 0, 60000, &t)));
  Timestamp ts{};
  ASSERT_TRUE(Ok(EncodeTimestamp(Date{2450523}, Time{1000}, &ts)));
  EXPECT_EQ(2450523LL * 86400000 + 1000, ts.ms);
  Date back{};
  Time tback{};
  ASSERT_TRUE(Ok(DecodeTimestamp(ts, &back, &tback)));
  EXPECT_EQ(2450523, back.day);
  EXPECT_EQ(1000, tback.ms);
}

// Each listed status has its own message, different from the others and from the unknown text. The
// reserved numbers are not listed statuses.
TEST(Statuses, EveryStatusHasItsOwnMessage) {
  const Status all[] = {kOk,           kBof,          kEof,          kNoCurrentRecord, kRecordNotFound, kEndOfBlob,
                        kKeyViolation, kRecordLocked, kTableInUse,   kNoSuchTable,     kNoSuchDatabase, kNoSuchField,
                        kInvalidValue, kInvalidFilter, kSqlError,    kNotSupported,    kReadOnly,       kInvalidHandle,
                        kNotInitialized, kNoFreeSession, kIoError,   kBlobNotOpen,     kTableExists,    kInvalidName,
                        kTransactionState, kOutOfMemory};
  std::set<std::string_view> texts;
  for (Status s : all) {
    EXPECT_NE("Unknown status.", StatusMessage(s)) << s;
    texts.insert(StatusMessage(s));
  }
  EXPECT_EQ(std::size(all), texts.size());
  EXPECT_EQ("Unknown status.", StatusMessage(10756));
  for (Status reserved : {10756, 9985, 9986, 9990, 9496}) {
    EXPECT_EQ(std::end(all), std::find(std::begin(all), std::end(all), reserved));
  }
}

// Only dataset numbers 1, 3, 5, 9 and 10 map to a field type here; 0 and 2 give kNotSupported.
TEST(Statuses, DatasetTypeNumbers) {
  struct Case {
    int dataset;
    Status status;
    FieldType type;
  };
  for (const Case& k : {Case{1, kOk, FieldType::String}, Case{3, kOk, FieldType::Int32},
                        Case{5, kOk, FieldType::Logical}, Case{9, kOk, FieldType::Date},
                        Case{10, kOk, FieldType::Time}, Case{2, kNotSupported, {}}, Case{0, kNotSupported, {}}}) {
    FieldType t{};
    EXPECT_TRUE(Is(k.status, FieldTypeFromDatasetType(k.dataset, &t)));
    if (k.status == kOk) {
      EXPECT_EQ(k.type, t);
    }
  }
}

// After a refused insert, GetLastError gives the status, the table's name, SQLite's error text
// containing UNIQUE, and the SQL containing INSERT.
TEST_F(TableNameTest, TheLastErrorNamesTheTableAndTheCause) {
  Create(MakeDef("K", {{"A", FieldType::Int32}}, {1}));
  Cursor* c = Open("K");
  Insert(c, {I(1)});
  Record r;
  ASSERT_TRUE(Ok(InitRecord(c, &r)));
  ASSERT_TRUE(Ok(PutField(c, r, 1, I(1))));
  ASSERT_TRUE(Is(kKeyViolation, InsertRecord(c, r, LockReq::None)));
  ErrorInfo e;
  ASSERT_TRUE(Ok(GetLastError(&e)));
  EXPECT_EQ(kKeyViolation, e.code);
  EXPECT_EQ("K", e.table);
  EXPECT_NE(std::string::npos, e.native.find("UNIQUE")) << e.native;
  EXPECT_NE(std::string::npos, e.sql.find("INSERT")) << e.sql;
}

}  // namespace
}  // namespace dbe::test
