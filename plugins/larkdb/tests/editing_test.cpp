// The commands "add" and "edit" on the fixture's GUESTBOOK and PAIRS:
// owners, owner names, the writes, failed view steps and a locked record.
#include <cstring>
#include <map>

#include "larkdb/record_edit.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"
#include "pluginlib/cursor.h"
#include "pluginlib/day_number.h"
#include "pluginlib/local_clock.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb::test {
namespace {

// The URL gives the command, the template and the view, separated by dots. Both constants render
// LarkDB/added.htm, which SetUp writes. GUEST_ADD and GUEST_EDIT are the fixture's views of type A
// and E on GUESTBOOK.
constexpr std::string_view kAdd = "$LARKDB.add.added.GUEST_ADD";
constexpr std::string_view kEdit = "$LARKDB.edit.added.GUEST_EDIT";

// A form body of n fields (more than 1,024 overflow the form).
std::string ManyFields(int n) {
  std::string body;
  // Each field adds "F=1&", so ManyFields(2) is "F=1&F=1&". RefusedWritesChangeNothing passes 1100
  // to go past the form's limit.
  for (int i = 0; i < n; ++i) body += "F=1&";
  return body;
}

// Runs the commands against the LarkdbTest tree, with a page template that prints the record that
// was written.
class Editing : public LarkdbTest {
 protected:
  void SetUp() override {
    LarkdbTest::SetUp();
    if (HasFatalFailure()) return;
    // The owner and the memo are printed inside brackets so that an empty value still shows.
    // "DONE" appears only on the success page, so the refusal checks look for its absence.
    WriteTemplate("LarkDB/added.htm",
                  "DONE id=<$FIELD ID> name=<$FIELD NAME> owner=[<$FIELD LARKDB_OWNER_NAME>]"
                  " ip=<$FIELD LARKDB_OWNER_IP> memo=[<$BEGMEMOTEXT MESSAGE><$while $MOREMEMO>"
                  "<$MEMOLINE 72><$end><$ENDMEMOTEXT>]\n");
  }

  void As(std::string_view login, std::string_view address = "127.0.0.1") {
    // The precision is needed because a string_view has no terminating NUL. snprintf cuts the
    // login to fit login_ and always ends it with a NUL.
    std::snprintf(login_, sizeof login_, "%.*s", static_cast<int>(login.size()), login.data());
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(std::string(address).c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    std::memcpy(sd_.ClientAddr, bytes, 4);
  }

  // Posts the body to the url on a connection of its own and runs it; the
  // form's slot is freed after, as the POST's end frees it.
  int PostRun(std::string_view url, std::string_view body) {
    // Each call takes a new connection id, starting at 10, so no two posts share a form slot and
    // none uses sd_.Cid, which is 1.
    const int cid = nextCid_++;
    Post(cid, url, body);
    // Passing the connection id as the post slot is what lets the command read the form just
    // posted.
    const int r = Run(url, cid);
    plugin::FreePost(cid);
    return r;
  }

  // The fields of a GUESTBOOK record as text ({} when there is none).
  static std::map<std::string, std::string> Entry(int id) {
    plugin::Cursor c("GUESTBOOK", true, "LarkData");
    std::map<std::string, std::string> row;
    // A missing key gives an empty map, so looking up any field then yields "".
    if (c.FindKey(std::to_string(id)) != dbe::kOk) return row;
    std::vector<dbe::FieldDesc> descs;
    dbe::GetFieldDescs(c.Handle(), &descs);
    // Field numbers start at 1, while descs is indexed from 0.
    for (std::uint16_t n = 1; n <= descs.size(); ++n) {
      const std::string name = descs[n - 1].name;
      const dbe::Value& v = c.GetField(n);
      // MESSAGE is read raw: a Bytes value is copied with its length, so an embedded NUL survives
      // ("hi\0there" is 8 bytes). Every other column is read through GetFieldText.
      row[name] = name != "MESSAGE"                   ? c.GetFieldText(n)
                  : v.kind() == dbe::Value::Kind::Bytes ? std::string(v.bytes().begin(), v.bytes().end())
                                                        : std::string(v.text());
    }
    return row;
  }
  static std::uint32_t Count(std::string_view table) {
    plugin::Cursor c(table, true, "LarkData");
    return c.RecordCount();
  }

  int nextCid_ = 10;
};

// Records 1 to 3 come from the fixture's data. A login equal to the owner name owns the record.
// The creator's address owns it only when the record has no owner name.
TEST_F(Editing, OwnsRecordCountsTheAddressOnlyForARecordWithoutAnOwnerName) {
  struct Case {
    int id;
    const char* login;
    const char* address;
    int owns;
  } cases[] = {
      {1, "", "127.0.0.1", 1},       // anonymous record, the creator's address
      {1, "", "10.0.0.9", 0},        // another address
      {2, "", "127.0.0.1", 0},       // the address of a record that names ALICE
      {2, "BOB", "127.0.0.1", 0},    // another login at that address
      {2, "ALICE", "10.0.0.9", 1},   // the owner's login, anywhere
      {2, "alice", "127.0.0.1", 0},  // compared exactly
      {3, "ALICE", "127.0.0.1", 0},  // neither
  };
  for (const Case& c : cases) {
    As(c.login, c.address);
    plugin::Cursor cursor("GUESTBOOK", true, "LarkData");
    // Stops the test if a fixture record is missing, since every later case relies on it.
    ASSERT_EQ(cursor.FindKey(std::to_string(c.id)), dbe::kOk);
    EXPECT_EQ(OwnsRecord(cursor, &sd_), c.owns) << c.id << " " << c.login << "@" << c.address;
  }
}

// GUEST_EDIT allows owners, and its access rule lists BOB, so BOB edits record 3 without owning
// it.
TEST_F(Editing, AnOwnerOnlyViewEditsWhatTheOwnerTestGivesAndFullAccessEditsAny) {
  struct Case {
    const char* login;
    const char* address;
    int id;
    bool edits;
  } cases[] = {
      {"", "127.0.0.1", 1, true},     // the anonymous record from its address
      {"", "127.0.0.1", 2, false},    // ALICE's record from the same address
      {"ALICE", "10.0.0.9", 2, true},  // her own, from anywhere
      {"ALICE", "127.0.0.1", 3, false},
      {"BOB", "192.168.1.1", 3, true},  // the rule lists BOB: full access
  };
  for (const Case& c : cases) {
    As(c.login, c.address);
    // Taken before the post, so a refused edit can be checked as leaving the record unchanged.
    const std::string before = Entry(c.id)["MESSAGE"];
    // "+" decodes to a blank, so ALICE stores "by ALICE" and an empty login stores "by ".
    const std::string body = "LARKDB_KEY=" + std::to_string(c.id) + "&MESSAGE=by+" + c.login;
    PostRun(kEdit, body);
    const std::string after = Entry(c.id)["MESSAGE"];
    if (c.edits) {
      EXPECT_NE(output_.find("DONE id=" + std::to_string(c.id)), std::string::npos) << body << output_;
      EXPECT_NE(output_.find(std::string("memo=[by ") + c.login), std::string::npos) << "the written record";
      EXPECT_EQ(after, std::string("by ") + c.login);
    } else {
      EXPECT_NE(output_.find("E1=[Your account does not have ownership of that record.]"), std::string::npos)
          << c.login << " " << c.id << output_;
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(Editing, TheOwnerNameIsTheLoginAndNeverARegisteredUsersNameWithoutOne) {
  struct Case {
    const char* login;
    const char* posted;
    const char* stored;
  } cases[] = {
      {"", "Wanderer", "Wanderer"},  // a guest name that names no user
      {"", "alice", ""},             // a registered user, any case
      {"", "Alice", ""},
      {"", "", ""},
      {"ALICE", "BOB", "ALICE"},  // with a login the login
      {"ALICE", "", "ALICE"},
  };
  // Incremented before use, so the cases add the ids 101 to 106, one new record each.
  int id = 100;
  for (const Case& c : cases) {
    As(c.login);
    PostRun(kAdd, "ID=" + std::to_string(++id) + "&NAME=n&LARKDB_OWNER_NAME=" + c.posted);
    EXPECT_EQ(Entry(id)["LARKDB_OWNER_NAME"], c.stored) << c.login << "/" << c.posted << output_;
    // The owner address is always the client's address, whatever is posted.
    EXPECT_EQ(Entry(id)["LARKDB_OWNER_IP"], "127.0.0.1");
  }

  // An anonymous edit from the creator's address claims a record without
  // an owner name, under the same rule.
  As("");
  // "bob" names a registered user, so the anonymous edit leaves the owner name empty. "Visitor"
  // names no user and is stored.
  PostRun(kEdit, "LARKDB_KEY=1&LARKDB_OWNER_NAME=bob");
  EXPECT_EQ(Entry(1)["LARKDB_OWNER_NAME"], "") << output_;
  PostRun(kEdit, "LARKDB_KEY=1&LARKDB_OWNER_NAME=Visitor");
  EXPECT_EQ(Entry(1)["LARKDB_OWNER_NAME"], "Visitor") << output_;
  EXPECT_EQ(Entry(1)["LARKDB_OWNER_IP"], "127.0.0.1");
}

TEST_F(Editing, WritesCopyTheNamedColumnsAndStampTheLocalTime) {
  // The clock is fixed at 23:59:59, so the time stamps hold 23*3600+59*60+59 = 86399 seconds,
  // which is 86399000 ms.
  plugin::ManualLocalClock clock({2026, 12, 13, 23, 59, 59});
  // The clock is global until it is reset to nullptr at the end of the test.
  plugin::SetLocalClock(&clock);
  const std::string today = std::to_string(plugin::DayNumber(2026, 12, 13));
  As("");
  // "%00" puts a NUL in MESSAGE. LARKDB_X and LARKDB_ carry the reserved prefix, and NOSUCH is not
  // a column.
  EXPECT_EQ(PostRun(kAdd, "ID=50&NAME=Ann&MESSAGE=hi%00there&LARKDB_X=zz&NOSUCH=1&LARKDB_=q"), 1);
  EXPECT_NE(output_.find("DONE id=50 name=Ann owner=[] ip=127.0.0.1"), std::string::npos) << output_;
  EXPECT_NE(output_.find("memo=[hi]"), std::string::npos) << "the memo's lines end at its NUL: " << output_;
  std::map<std::string, std::string> e = Entry(50);
  EXPECT_EQ(e["LARKDB_X"], "") << "a reserved name is never copied";
  EXPECT_EQ(e["MESSAGE"], std::string("hi\0there", 8)) << "a BLOB takes the value with its length";
  EXPECT_EQ(e["LARKDB_DATE_CREATED"], today);
  EXPECT_EQ(e["LARKDB_DATE_UPDATED"], today);
  {
    plugin::Cursor c("GUESTBOOK", true, "LarkData");
    ASSERT_EQ(c.FindKey("50"), dbe::kOk);
    EXPECT_EQ(c.GetFieldByName("LARKDB_TIME_CREATED").time().ms, 86399000);
    EXPECT_EQ(c.GetFieldByName("LARKDB_TIME_UPDATED").time().ms, 86399000);
  }

  // An edit: an empty text keeps its column, an empty BLOB value empties
  // it, the created stamps stay.
  clock.Set({2026, 12, 14, 8, 0, 1});
  const std::map<std::string, std::string> before = Entry(1);
  // An empty NAME keeps "Anon", and an empty MESSAGE empties the BLOB. WHEN is read as
  // month/day/year, so 3/4/2021 is March 4.
  PostRun(kEdit, "LARKDB_KEY=1&NAME=&MESSAGE=&WHEN=3/4/2021");
  e = Entry(1);
  EXPECT_EQ(e["NAME"], "Anon") << output_;
  EXPECT_EQ(e["MESSAGE"], "");
  EXPECT_EQ(e["WHEN"], std::to_string(plugin::DayNumber(2021, 3, 4)));
  EXPECT_EQ(e["LARKDB_X"], "x");
  EXPECT_EQ(e["LARKDB_DATE_CREATED"], before.at("LARKDB_DATE_CREATED"));
  EXPECT_EQ(e["LARKDB_TIME_CREATED"], before.at("LARKDB_TIME_CREATED"));
  EXPECT_EQ(e["LARKDB_DATE_UPDATED"], std::to_string(plugin::DayNumber(2026, 12, 14)));
  // Read as text, the update time is in seconds: 8*3600+1 = 28801.
  EXPECT_EQ(e["LARKDB_TIME_UPDATED"], std::to_string(8 * 3600 + 1));
  plugin::SetLocalClock(nullptr);
}

TEST_F(Editing, RefusedWritesChangeNothing) {
  As("");
  const std::map<std::string, std::string> before = Entry(1);
  const std::uint32_t rows = Count("GUESTBOOK");
  struct Case {
    std::string_view url;
    std::string body;
    std::string page;
  } cases[] = {
      {kEdit, "LARKDB_KEY=1&MESSAGE=lost&WHEN=2/30/96",
       "E1=[Unable to create or modify record.] E2=[WHEN: "},
      {kAdd, "ID=60&MESSAGE=lost&WHEN=2/30/96", "E1=[Unable to create or modify record.] E2=[WHEN: "},
      {kAdd, "ID=1&NAME=twice", "E1=[Unable to create or modify record.] E2=[Key violation.]"},
      {kEdit, "MESSAGE=lost", "E1=[No target record specified (LARKDB_KEY).]"},
      {kEdit, "LARKDB_KEY=&MESSAGE=lost", "E1=[No target record specified (LARKDB_KEY).]"},
      {kEdit, "LARKDB_KEY=9999&MESSAGE=lost", "E1=[Target record for update not found.]"},
      {"$LARKDB.edit.added.GUEST_FILTER", "LARKDB_KEY=1&MESSAGE=lost&NAME=" + std::string(2000, 'A'),
       "E1=[Error activating filter NAME = 'AAA"},
      {"$LARKDB.add.added.NOMAIN_ADD", "ID=61&NAME=lost", "E1=[No master cursor in view NOMAIN_ADD]"},
      {kAdd, "ID=62&" + ManyFields(1100), "E1=[Unable to create or modify record.] E2=[form too large]"},
  };
  // For each case the test checks the error page, the absence of DONE, that record 1 and the row
  // count are unchanged, and that record 1 can still be locked. The lock check shows that a failed
  // command released its lock.
  for (const Case& c : cases) {
    PostRun(c.url, c.body);
    EXPECT_NE(output_.find(c.page), std::string::npos) << c.body.substr(0, 60) << "\n" << output_;
    EXPECT_EQ(output_.find("DONE"), std::string::npos) << c.body.substr(0, 60);
    EXPECT_EQ(Entry(1), before) << c.body.substr(0, 60);
    EXPECT_EQ(Count("GUESTBOOK"), rows) << c.body.substr(0, 60);
    plugin::Cursor other("GUESTBOOK", false, "LarkData");
    ASSERT_EQ(other.FindKey("1"), dbe::kOk);
    EXPECT_EQ(other.LockRecord(), dbe::kOk) << "the lock is released: " << c.body.substr(0, 60);
    other.UnlockRecord();
  }

  // Without a form, and on a view of another type.
  EXPECT_GT(Run(kAdd), 0);
  EXPECT_NE(output_.find("E1=[A form is required for this command.]"), std::string::npos) << output_;
  // GUEST_ADD is of type A, so the edit command refuses it with 404 and writes no output file.
  EXPECT_EQ(PostRun("$LARKDB.edit.added.GUEST_ADD", "LARKDB_KEY=1&MESSAGE=lost"), 404);
  EXPECT_EQ(output_, "<no output>");
  EXPECT_EQ(Entry(1), before);
}

TEST_F(Editing, KeysOfTwoFieldsAndValuesAsWritten) {
  {
    // Inserts the pair ("t~41", 5) so that the encoded-tilde case has a record to find.
    plugin::Cursor pairs("PAIRS", false, "LarkData");
    ASSERT_EQ(pairs.InitRecord(), dbe::kOk);
    pairs.PutFieldByName("A", "t~41");
    pairs.PutFieldByName("B", "5");
    ASSERT_EQ(pairs.InsertRecord(true), dbe::kOk);
  }
  WriteTemplate("LarkDB/pair.htm", "PAIR <$FIELD A>/<$FIELD B>=<$FIELD V>\n");
  struct Case {
    const char* key;
    const char* a;
    int b;
  } cases[] = {
      {"x,2", "x", 2},
      {"x,%201", "x", 1},  // a blank after the "," is skipped
      {"t%7E41,5", "t~41", 5},  // no "~" decoding
  };
  for (const Case& c : cases) {
    PostRun("$LARKDB.edit.pair.PAIRS_EDIT", std::string("LARKDB_KEY=") + c.key + "&V=new");
    EXPECT_NE(output_.find(std::string("PAIR ") + c.a + "/" + std::to_string(c.b) + "=new"), std::string::npos)
        << c.key << output_;
  }
  // The fixture's record "y" keeps its value, which shows that only the keyed records were
  // changed.
  plugin::Cursor pairs("PAIRS", true, "LarkData");
  ASSERT_EQ(pairs.FindKey("y"), dbe::kOk);
  EXPECT_EQ(pairs.GetFieldTextByName("V"), "three");
}

TEST_F(Editing, ARecordLockedElsewhereIsNotWritten) {
  plugin::Cursor holder("GUESTBOOK", false, "LarkData");
  ASSERT_EQ(holder.FindKey("1"), dbe::kOk);
  // Holds record 1 locked on a separate cursor for the whole edit.
  ASSERT_EQ(holder.LockRecord(), dbe::kOk);
  // Cleared so that only this edit's pauses are counted.
  plugin::test::Pauses::Reset();
  As("");
  PostRun(kEdit, "LARKDB_KEY=1&MESSAGE=lost");
  EXPECT_NE(output_.find("E1=[Record locked by another process.]"), std::string::npos) << output_;
  // The pauses fall between consecutive tries, so 80 tries take 79 pauses.
  EXPECT_EQ(plugin::test::Pauses::Taken().size(), 79u) << "80 tries";
  holder.UnlockRecord();
  EXPECT_EQ(Entry(1)["MESSAGE"], "first");
}

TEST_F(Editing, ASecondAddWithoutAKeyIsAKeyViolation) {
  As("");
  const std::uint32_t rows = Count("GUESTBOOK");
  PostRun(kAdd, "NAME=first");
  // A missing key is read as 0, so the first add stores id 0.
  EXPECT_NE(output_.find("DONE id=0 name=first"), std::string::npos) << "a first blank key (read as 0)\n" << output_;
  // A missing ID, an empty ID and an empty body each again mean key 0, which now exists.
  for (std::string_view body : {"NAME=second", "ID=&NAME=second", ""}) {
    PostRun(kAdd, body);
    EXPECT_NE(output_.find("E1=[Unable to create or modify record.] E2=[Key violation.]"), std::string::npos)
        << body << "\n" << output_;
  }
  // Of the four adds, only the first is stored.
  EXPECT_EQ(Count("GUESTBOOK"), rows + 1);
}

}  // namespace
}  // namespace lark::larkdb::test
