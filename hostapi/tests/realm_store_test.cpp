// The realm store through its exports: the per-request answers, the sorted
// lists and their "ByNo" access, the per-connection counts, and expiry on
// the server's clock through the service handed over at attachment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fake_view.h"
#include "lark/hostapi.h"
#include "support/date_time.h"

using namespace lark::test;

namespace {

// Each test uses realms of its own; the store lives for the whole process.
struct Names {
  // Realm names are held as short strings, length byte first, ready to pass to the exports.
  explicit Names(std::string realm) : realm(PStr(realm)) {}
  std::string realm;
  int AddUpdate(const std::string& name, const std::string& key) {
    // Answers the export's code: 0 failed, 1 added, 2 updated, 3 login required, as in
    // RealmStore's constants.
    return AddUpdateUserItem(P(PStr(name)), P(PStr(key)), P(realm));
  }
  std::string UserByNo(int32_t i) {
    unsigned char buf[HOSTAPI_TEXT_BUF];
    // The buffer comes back as a short string; an index outside the list gives length 0, the empty
    // text.
    GetUserByNo(buf, i, P(realm));
    return std::string(reinterpret_cast<char*>(buf + 1), buf[0]);
  }
};

std::string RealmByNo(int32_t i) {
  unsigned char buf[HOSTAPI_TEXT_BUF];
  GetRealmByNo(buf, i);
  return std::string(reinterpret_cast<char*>(buf + 1), buf[0]);
}

}  // namespace

TEST(HostApiRealm, LoginSticksToAnAddressUntilItExpires) {
  FakeView view;
  Attached on(view);
  Names r("StickyRealm");
  EXPECT_EQ(r.AddUpdate("ALICE", "10.0.0.1"), 1) << "first request with a valid login";
  EXPECT_EQ(r.AddUpdate("", "10.0.0.1"), 3) << "without credentials: 401";
  EXPECT_EQ(r.AddUpdate("ALICE", "10.0.0.1"), 2);
  uint8_t hasName = 0;
  double last = 0;
  ASSERT_EQ(GetUserItem(&hasName, &last, P(PStr("10.0.0.1")), P(r.realm)), 1);
  EXPECT_EQ(hasName, 1);
  EXPECT_NEAR(last, lark::DateTimeNow(), 1.0 / 1440) << "a wall-clock date-time";

  ASSERT_NE(view.services, nullptr);
  // 15 minutes 59 seconds count as 15 whole minutes, and 15 is not removed; a minute later 16 is,
  // which puts the server's limit at 15.
  view.nowMs += 15 * 60000 + 59000;
  EXPECT_EQ(view.services->expireIdleUsers(), 0) << "15 whole minutes idle are kept";
  // This answer of 3 does not refresh the item's monotonic stamp, so one more minute still brings
  // it to 16 whole minutes.
  EXPECT_EQ(r.AddUpdate("", "10.0.0.1"), 3);
  view.nowMs += 60000;
  // The store is shared by the whole process, so other realms' items may expire in the same call;
  // hence at least 1.
  EXPECT_GE(view.services->expireIdleUsers(), 1) << "16 minutes idle: gone";
  EXPECT_EQ(GetRealmUserCnt(P(r.realm)), 0);
  // The expired item is gone, so a request without a login adds a new item and answers 1 instead
  // of 3.
  EXPECT_EQ(r.AddUpdate("", "10.0.0.1"), 1) << "a new entry with an empty name";
}

// The server records every request: within a second the wall-clock time of
// an address stands while its login stays the same, yet expiry measures
// from its last request.
TEST(HostApiRealm, WallTimeOncePerSecondExpiryFromTheLastRequest) {
  FakeView view;
  Attached on(view);
  Names r("BusyRealm");
  auto lastTime = [&] {
    double t = 0;
    EXPECT_EQ(GetUserItem(nullptr, &t, P(PStr("10.0.0.5")), P(r.realm)), 1);
    return t;
  };
  ASSERT_EQ(r.AddUpdate("ALICE", "10.0.0.5"), 1);
  const double first = lastTime();
  // Spins until the wall clock reads a new value, so a time written after this differs from one
  // written before.
  auto waitForTheWallClock = [] {
    const double t = lark::DateTimeNow();
    while (lark::DateTimeNow() == t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  waitForTheWallClock();
  // 900 ms is under kWallTimeEveryMs and the login is unchanged, so the wall time is not
  // rewritten, although the wall clock has moved.
  view.nowMs += 900;
  EXPECT_EQ(r.AddUpdate("ALICE", "10.0.0.5"), 2);
  EXPECT_EQ(lastTime(), first) << "the same login within a second keeps the time";
  EXPECT_EQ(r.AddUpdate("", "10.0.0.5"), 3);
  // A different login rewrites the wall time at once, even within the second.
  EXPECT_EQ(r.AddUpdate("BOB", "10.0.0.5"), 2);
  const double changed = lastTime();
  EXPECT_GT(changed, first) << "another login writes the time";
  waitForTheWallClock();
  // At 999 ms since the write the time stands; one more millisecond reaches 1000, and the next
  // request rewrites it.
  view.nowMs += 999;
  EXPECT_EQ(r.AddUpdate("BOB", "10.0.0.5"), 2);
  EXPECT_EQ(lastTime(), changed);
  view.nowMs += 1;
  EXPECT_EQ(r.AddUpdate("BOB", "10.0.0.5"), 2);
  EXPECT_GT(lastTime(), changed) << "a second later the time moves";
  const double moved = lastTime();
  view.nowMs += 999;
  EXPECT_EQ(r.AddUpdate("BOB", "10.0.0.5"), 2);
  EXPECT_EQ(lastTime(), moved);

  // 16 minutes after the time was written is 15 whole minutes after the
  // last request.
  view.nowMs += 16 * 60000 + 100 - 999;
  // The last request came 999 ms after the write, and the clock now stands 960100 ms after it; the
  // idle age is therefore 959101 ms, which is 15 whole minutes.
  view.services->expireIdleUsers();
  EXPECT_EQ(GetRealmUserCnt(P(r.realm)), 1) << "kept: 15 whole minutes idle";
  // The answer 3 leaves the stamp alone, so a minute later the age is 16 whole minutes and the
  // item is removed.
  EXPECT_EQ(r.AddUpdate("", "10.0.0.5"), 3);
  view.nowMs += 60000;
  view.services->expireIdleUsers();
  EXPECT_EQ(GetRealmUserCnt(P(r.realm)), 0);
}

TEST(HostApiRealm, NoCredentialsAddsThenUpdates) {
  // Runs with no view attached; the store lives for the process.
  Names r("AnonRealm");
  EXPECT_EQ(r.AddUpdate("", "10.0.0.2"), 1);
  EXPECT_EQ(r.AddUpdate("", "10.0.0.2"), 2);
  // An item without a login may gain one later: the answer is 2, not 3.
  EXPECT_EQ(r.AddUpdate("BOB", "10.0.0.2"), 2) << "a login may come later";
  EXPECT_EQ(AddUpdateUserItem(nullptr, P(PStr("x")), P(r.realm)), 0) << "a missing argument fails";
}

TEST(HostApiRealm, SortedWithoutCaseAndReachableByNumber) {
  // Both names spell one realm in different case; each test uses its own names because the store
  // outlives every test.
  Names a("zz-Order"), b("ZZ-ORDER");
  ASSERT_EQ(AddRealm(P(a.realm)), 1);
  EXPECT_EQ(AddRealm(P(b.realm)), 0) << "realm names compared without case";
  for (const char* key : {"10.0.0.9", "10.0.0.10", "9.9.9.9", "10.0.0.1"}) EXPECT_EQ(AddUserItem(P(PStr("")), P(PStr(key)), P(a.realm)), 1);
  EXPECT_EQ(AddUserItem(P(PStr("")), P(PStr("10.0.0.1")), P(b.realm)), 0) << "the key exists";
  // A realm that does not exist answers 0 and is not created, as the later GetRealmIndex of -1
  // shows.
  EXPECT_EQ(AddUserItem(P(PStr("")), P(PStr("1.1.1.1")), P(PStr("no-such-realm"))), 0);
  EXPECT_EQ(GetRealmUserCnt(P(b.realm)), 4);
  // ASCII order: "." sorts before the digits.
  EXPECT_EQ(a.UserByNo(0), "10.0.0.1");
  EXPECT_EQ(a.UserByNo(1), "10.0.0.10");
  EXPECT_EQ(a.UserByNo(2), "10.0.0.9");
  EXPECT_EQ(a.UserByNo(3), "9.9.9.9");
  // An index past the end or a negative index gives an empty text.
  EXPECT_EQ(a.UserByNo(4), "");
  EXPECT_EQ(a.UserByNo(-1), "");
  // The realm is found under either spelling, and RealmByNo gives the name as it was first added.
  const int32_t index = GetRealmIndex(P(b.realm));
  ASSERT_GE(index, 0);
  EXPECT_EQ(RealmByNo(index), "zz-Order");
  // GetRealmCnt is one past the last index.
  EXPECT_EQ(RealmByNo(GetRealmCnt()), "") << "beyond the list";
  EXPECT_EQ(GetRealmIndex(P(PStr("no-such-realm"))), -1);
  EXPECT_EQ(GetRealmUserCntByNo(index), 4);
  EXPECT_EQ(GetRealmUserCntByNo(-1), 0);
  double t = 0;
  EXPECT_EQ(GetUserItemByNo(&t, 3, index), 1);
  EXPECT_GT(t, 0);
  EXPECT_EQ(GetUserItemByNo(&t, 4, index), 0);
  // UpdateUserItem answers 1 only for an existing key and does not add 8.8.8.8.
  EXPECT_EQ(UpdateUserItem(P(PStr("CAROL")), P(PStr("9.9.9.9")), P(a.realm)), 1);
  EXPECT_EQ(UpdateUserItem(P(PStr("CAROL")), P(PStr("8.8.8.8")), P(a.realm)), 0);
  uint8_t hasName = 0;
  EXPECT_EQ(GetUserItem(&hasName, nullptr, P(PStr("9.9.9.9")), P(b.realm)), 1);
  EXPECT_EQ(hasName, 1);
  EXPECT_EQ(DeleteRealmUser(P(PStr("10.0.0.10")), P(a.realm)), 1);
  EXPECT_EQ(DeleteRealmUser(P(PStr("10.0.0.10")), P(a.realm)), 0);
  // Deleting an item moves each later item down by one place.
  EXPECT_EQ(a.UserByNo(1), "10.0.0.9") << "the next item moved into the freed place";
}

TEST(HostApiRealm, ConnectionCountsAndUserInfo) {
  FakeView view;
  // The realms are set on the slots before attaching, since Attached loads the view at
  // construction.
  view.slots[1].realm = "InfoRealm";
  view.slots[3].realm = "UnknownRealm";
  Attached on(view);
  Names r("InfoRealm");
  // A 40-character login and an over-long address exercise the cuts that GetUserInfo makes.
  r.AddUpdate(std::string(40, 'N'), "100.200.300.400.500");
  r.AddUpdate("", "10.0.0.1");
  int32_t count = -1;
  EXPECT_EQ(GetUserCnt(&count, 1), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(GetUserCnt(&count, 3), 0);
  EXPECT_EQ(count, 0) << "an unknown realm has no users";
  count = 9;
  // Slot 2 is free and answers code 2, and count is not written.
  EXPECT_EQ(GetUserCnt(&count, 2), 2);
  EXPECT_EQ(count, 9) << "left alone when the check fails";

  char addr[HOSTAPI_ADDRESS_BUF + 4], user[HOSTAPI_USERNAME_BUF + 4];
  // Filled with '#' so that the byte at each buffer's size shows no write went past it.
  std::memset(addr, '#', sizeof addr);
  std::memset(user, '#', sizeof user);
  USERINFO info{addr, user};
  ASSERT_EQ(GetUserInfo(&info, 1, 1), 0);
  EXPECT_STREQ(addr, "100.200.300.400.5") << "cut to 17 characters";
  EXPECT_EQ(std::string(user), std::string(31, 'N')) << "cut to 31 characters";
  EXPECT_EQ(addr[HOSTAPI_ADDRESS_BUF], '#');
  EXPECT_EQ(user[HOSTAPI_USERNAME_BUF], '#');
  ASSERT_EQ(GetUserInfo(&info, 0, 1), 0);
  EXPECT_STREQ(addr, "10.0.0.1");
  EXPECT_STREQ(user, "");
  // Code 4 is returned both for an index equal to the count and for a request realm the store does
  // not know.
  EXPECT_EQ(GetUserInfo(&info, 2, 1), 4) << "index equal to the count";
  EXPECT_EQ(GetUserInfo(&info, 0, 3), 4) << "the request's realm is unknown";
  USERINFO partial{nullptr, user};
  // A null address buffer is skipped, and the call still answers 0.
  EXPECT_EQ(GetUserInfo(&partial, 0, 1), 0) << "a missing buffer is skipped";
}
