// Members of an area, and USER.KZ2 and ALIAS.KZ2: the member calls, the
// user-or-alias look-up in its three modes, and loading the two files with
// their variants.
#include "kz/members.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "kz/call_scope.h"
#include "kz/engine_date.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "kz/users.h"
#include "support/area_fixture.h"

using namespace lark::kz;
using kz_test::DataSet;
using kz_test::ReadBytes;
using kz_test::TakeSnapshot;

namespace {

using MemberRecord = std::array<uint8_t, kMemberRecordSize>;

// Open loads the data set and opens the area with its member file. A test below passes false as
// the last flag and then finds no member file.
class MembersTest : public kz_test::AreaTest {
 protected:
  Handle* Open(const DataSet& ds, const std::string& area) {
    Load(ds);
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenSub(*h, area, true, true, true));
    return h;
  }
  // The shared users are queried under a CallScope on the handle, as the engine's own calls do.
  UserLookup Lookup(Handle& h, std::string_view name, LookupMode mode) {
    CallScope scope(h);
    return Shared().Users().Lookup(name, mode);
  }
};

}  // namespace

TEST_F(MembersTest, SearchFindsTheManifestsMembersInAnyCase) {
  DataSet ds;
  Handle* h = Open(ds, "MAIL");
  for (const auto& m : ds.manifest()["areas"]["MAIL"]["members"]) {
    std::string name = m["name"];
    std::string lower = name;
    // This turns each manifest name into lower case by shifting letters, so each member is
    // searched both as stored and in lower case.
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    for (const std::string& typed : {name, lower}) {
      MemberRecord rec{};
      // MSearch answers the member's record number and fills rec with that record.
      EXPECT_EQ(MSearch(*h, typed, rec), m["record"].get<int32_t>()) << typed;
      ConstByteView v(rec);
      EXPECT_EQ(v.I32(member::kFirstMail), m["first_mail"].get<int32_t>());
      EXPECT_EQ(v.I32(member::kLastMail), m["last_mail"].get<int32_t>());
      EXPECT_EQ(v.I32(member::kLastMailRecord), m["last_mail_record"].get<int32_t>());
    }
  }
  MemberRecord rec{};
  EXPECT_EQ(MSearch(*h, "NOBODY", rec), 0);
}

TEST_F(MembersTest, AddingAnExistingMemberChangesNothing) {
  DataSet ds;
  Handle* h = Open(ds, "MAIL");
  auto before = ReadBytes(ds / "MSGS/MAIL.MBR");
  MemberRecord rec{};
  // "alice" matches the stored ALICE regardless of case. The add answers 0 and leaves the .MBR
  // byte for byte.
  EXPECT_EQ(AddMember(*h, "alice", rec), 0);
  EXPECT_EQ(ReadBytes(ds / "MSGS/MAIL.MBR"), before);
}

TEST_F(MembersTest, NewMembersAreStoredUpperCaseWithTodaysDates) {
  DataSet ds;
  Handle* h = Open(ds, "GENERAL");
  MemberRecord rec{};
  int32_t r = AddMember(*h, "carol", rec);
  ASSERT_NE(r, 0);
  ConstByteView v(rec);
  EXPECT_EQ(v.PStr(member::kName, member::kNameField), "CAROL");
  EngineDate today = Today();
  // The first-visit date starts with the year, and the day sits two bytes into the last-visit
  // date.
  EXPECT_EQ(v.U8(member::kFirstVisit), today.year);
  EXPECT_EQ(v.U8(member::kLastVisit + 2), today.day);
  for (const char* typed : {"CAROL", "carol", "CaRoL"}) {
    MemberRecord found{};
    EXPECT_EQ(MSearch(*h, typed, found), r) << typed;
  }
  // Names are cut to 25 characters.
  std::string longName(30, 'z');
  ASSERT_NE(AddMember(*h, longName, rec), 0);
  // v still views rec, which the second AddMember refilled with the new record.
  EXPECT_EQ(v.PStr(member::kName, member::kNameField), std::string(25, 'Z'));
  MemberRecord found{};
  // A 26-character search finds the stored 25-character name, so the search cuts the typed name
  // the same way.
  EXPECT_NE(MSearch(*h, std::string(26, 'Z'), found), 0);
}

TEST_F(MembersTest, UpdateHighMsgCreatesAndOnlyRaises) {
  DataSet ds;
  Handle* h = Open(ds, "GENERAL");
  MemberRecord rec{};
  // For a name not yet a member, UpdateHighMsg creates the member with that high-read value.
  UpdateHighMsg(*h, "dave", 40);
  int32_t r = MSearch(*h, "DAVE", rec);
  ASSERT_NE(r, 0);
  EXPECT_EQ(ConstByteView(rec).I32(member::kHighRead), 40);
  auto before = ReadBytes(ds / "MSGS/GENERAL.WMB");
  // A lower value and an empty name each leave the member file unchanged.
  UpdateHighMsg(*h, "dave", 12);
  UpdateHighMsg(*h, "", 99);
  EXPECT_EQ(ReadBytes(ds / "MSGS/GENERAL.WMB"), before);
  UpdateHighMsg(*h, "DAVE", 41);
  EXPECT_EQ(MSearch(*h, "dave", rec), r);
  EXPECT_EQ(ConstByteView(rec).I32(member::kHighRead), 41);
}

TEST_F(MembersTest, DeleteMemberOnceThenNotFound) {
  DataSet ds;
  Handle* h = Open(ds, "GENERAL");
  MemberRecord rec{};
  int32_t r = MSearch(*h, "BOB", rec);
  ASSERT_NE(r, 0);
  EXPECT_TRUE(DeleteMember(*h, "bob"));
  EXPECT_FALSE(DeleteMember(*h, "bob"));
  EXPECT_EQ(MSearch(*h, "BOB", rec), 0);
  EXPECT_NE(MSearch(*h, "ALICE", rec), 0) << "the other member stays in the tree";
  LinkPrefix l;
  // Reading the area's member file directly needs a CallScope. The freed record's link must carry
  // the free mark.
  CallScope scope(*h);
  ASSERT_TRUE(h->Area().mbr.ReadLink(r, l));
  EXPECT_EQ(l.status, kFreeMark);
}

TEST_F(MembersTest, MemberCallsWithoutAMemberFileAnswerZero) {
  DataSet ds;
  Load(ds);
  Handle* h = NewHandle();
  ASSERT_TRUE(OpenSub(*h, "GENERAL", true, true, false));
  MemberRecord rec{};
  EXPECT_EQ(MSearch(*h, "ALICE", rec), 0);
  EXPECT_EQ(AddMember(*h, "ALICE", rec), 0);
  EXPECT_FALSE(DeleteMember(*h, "ALICE"));
  UpdateHighMsg(*h, "ALICE", 5);
  // With no member file, every member call answers 0 or false and counts no error.
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(MembersTest, LookupModesOverEveryUserRecordSize) {
  // The same expectations are checked on the default user file and on the two variants with other
  // record sizes. A Restart between rounds lets each variant load fresh.
  for (const char* variant : {"", "user128", "user300"}) {
    std::set<std::string> variants;
    if (*variant) variants.insert(variant);
    DataSet ds(variants);
    Handle* h = Open(ds, "MAIL");
    EXPECT_EQ(Shared().Users().Users().RecordSize(), ds.manifest()["people"]["users"]["record_size"].get<int>());
    const auto& users = ds.manifest()["people"]["users"]["records"];
    const auto& aliases = ds.manifest()["people"]["aliases"]["records"];
    // Both lambdas answer 0 for a name the manifest lacks, the same value Lookup uses for no
    // record.
    auto userRecord = [&](const std::string& name) {
      for (const auto& u : users)
        if (u["name"] == name) return u["record"].get<int32_t>();
      return 0;
    };
    auto aliasRecord = [&](const std::string& alias) {
      for (const auto& a : aliases)
        if (a["alias"] == alias) return a["record"].get<int32_t>();
      return 0;
    };

    UserLookup alice = Lookup(*h, "ALICE", LookupMode::kUsers);
    EXPECT_EQ(alice.kind, kFoundUser) << variant;
    EXPECT_EQ(alice.userRecord, userRecord("ALICE"));
    EXPECT_EQ(alice.ResolvedName(), "ALICE");

    UserLookup bobby = Lookup(*h, "BOBBY", LookupMode::kUsersThenAliases);
    EXPECT_EQ(bobby.kind, kFoundAlias) << variant;
    EXPECT_EQ(bobby.aliasRecord, aliasRecord("BOBBY"));
    EXPECT_EQ(bobby.userRecord, userRecord("BOB"));
    EXPECT_EQ(ConstByteView(bobby.user).PStr(userrec::kName, userrec::kNameField), "BOB");
    EXPECT_EQ(bobby.ResolvedName(), "BOBBY");
    EXPECT_EQ(bobby.AliasOwner(), "BOB");

    UserLookup bob = Lookup(*h, "BOB", LookupMode::kUsersThenAliases);
    EXPECT_EQ(bob.kind, kFoundUser);
    // Finding a user also fills in the record of the alias it owns.
    EXPECT_EQ(bob.aliasRecord, aliasRecord("BOBBY")) << "a user's alias comes with it";

    UserLookup ghost = Lookup(*h, "GHOST", LookupMode::kUsersThenAliases);
    EXPECT_EQ(ghost.kind, kFoundAlias);
    // GHOST is an alias that no user owns, so it is found with user record 0.
    EXPECT_EQ(ghost.userRecord, 0);

    EXPECT_EQ(Lookup(*h, "NOBODY", LookupMode::kUsersThenAliases).kind, kFoundNone);
    EXPECT_EQ(Lookup(*h, "alice", LookupMode::kUsers).kind, kFoundNone) << "case-sensitive";
    EXPECT_EQ(Lookup(*h, "BOBBY", LookupMode::kUsers).kind, kFoundNone) << "mode 0: users only";
    EXPECT_EQ(Lookup(*h, "ALICE", LookupMode::kAliases).kind, kFoundNone) << "mode 1: aliases only";
    UserLookup mode1 = Lookup(*h, "BOBBY", LookupMode::kAliases);
    EXPECT_EQ(mode1.kind, kFoundAlias);
    EXPECT_EQ(mode1.userRecord, 0) << "mode 1 resolves no owner";
    EXPECT_EQ(h->ErrorCount(), 0);
    Restart();
  }
}

TEST_F(MembersTest, MissingAliasFileIsCreatedWith32FreeRecords) {
  DataSet ds({"alias-absent"});
  Load(ds);
  auto bytes = ReadBytes(ds / "SYS/ALIAS.KZ2");
  // The new file is a 268-byte start followed by 32 records of 256 bytes. Record r starts at 268 +
  // (r - 1) * 256, and each one begins with the free mark.
  ASSERT_EQ(bytes.size(), 268u + 32u * 256u);
  ConstByteView v(bytes);
  EXPECT_EQ(v.U16(2), 256);
  EXPECT_EQ(v.I32(4), 268);
  EXPECT_EQ(v.I32(8), 1);
  for (int32_t r = 1; r <= 32; ++r) EXPECT_EQ(v.U8(268 + static_cast<std::size_t>(r - 1) * 256), kFreeMark);
}

// In each variant the failed load leaves the users, the lists and the loaded flag all unset, and
// no file in the data set changed.
TEST_F(MembersTest, UnusableUserOrAliasFileFailsTheLoadAndChangesNothing) {
  for (const char* variant : {"user60", "alias-badformat"}) {
    DataSet ds({variant});
    auto before = TakeSnapshot(ds.dir());
    std::string error;
    EXPECT_FALSE(Shared().Load(ds.dir(), "", "", &error)) << variant;
    EXPECT_FALSE(Shared().Loaded());
    EXPECT_FALSE(Shared().Users().IsOpen());
    EXPECT_FALSE(Shared().Lists().List(ListKind::kAreas).IsLoaded());
    EXPECT_EQ(TakeSnapshot(ds.dir()), before) << variant;
    Restart();
  }
  // With USER.KZ2 unusable, a missing ALIAS.KZ2 is not created either.
  DataSet ds({"user60", "alias-absent"});
  // USER.KZ2 is rejected before ALIAS.KZ2 would be created, so no alias file appears.
  EXPECT_FALSE(Shared().Load(ds.dir(), "", "", nullptr));
  EXPECT_FALSE(std::filesystem::exists(ds / "SYS/ALIAS.KZ2"));
}
