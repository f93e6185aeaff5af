// The realm store: per authentication realm, the clients recently served,
// each keyed by its dotted address with the time of its last request and
// the login it used ("" without one). Realms and keys are kept in sorted
// lists compared without regard to ASCII case; the lists' order is visible
// through the "ByNo" functions.
//
// An item keeps a wall-clock date-time (what the exports return) and a
// stamp on the server's monotonic clock (what expiry measures). The server
// records every request, so AddUpdate reads the wall clock for an item at
// most once a second while its login stays the same; the monotonic stamp
// follows every request, so expiry stays exact. One lock guards the store.
// Nothing is written to disk.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "counted.h"
#include "support/date_time.h"

namespace lark::hostapi {

// When an item was added or updated.
struct Stamp {
  DateTime wall = 0;
  int64_t monoMs = 0;
};

class RealmStore {
 public:
  // Answers of AddUpdate.
  static constexpr int kFailed = 0;
  static constexpr int kAdded = 1;
  static constexpr int kUpdated = 2;
  static constexpr int kLoginRequired = 3;

  // How long an item's wall-clock time may stand while its login stays the
  // same.
  static constexpr int64_t kWallTimeEveryMs = 1000;
  using WallClock = DateTime (*)();

  // Every member throws only std::bad_alloc. AddUpdate asks `wall` only
  // when it writes an item's wall-clock time.
  int AddUpdate(std::string_view name, std::string_view key, std::string_view realm, int64_t nowMs, WallClock wall);
  bool AddRealm(std::string_view realm);
  bool AddItem(std::string_view name, std::string_view key, std::string_view realm, Stamp now);
  bool UpdateItem(std::string_view name, std::string_view key, std::string_view realm, Stamp now);
  struct Item {
    DateTime lastTime = 0;
    bool hasName = false;
  };
  std::optional<Item> GetItem(std::string_view key, std::string_view realm) const;
  bool Delete(std::string_view key, std::string_view realm);

  int32_t RealmCount() const;
  int32_t RealmIndex(std::string_view realm) const;
  CString RealmByNo(int32_t realmIndex) const;
  int32_t UserCount(std::string_view realm) const;
  int32_t UserCountByNo(int32_t realmIndex) const;
  CString UserByNo(int32_t itemIndex, std::string_view realm) const;
  std::optional<DateTime> ItemTimeByNo(int32_t itemIndex, int32_t realmIndex) const;
  // The key and login of item itemIndex of `realm`.
  struct Entry {
    CString key;
    CString name;
  };
  std::optional<Entry> EntryByNo(int32_t itemIndex, std::string_view realm) const;

  // Removes the items whose age on the monotonic clock, in whole minutes,
  // exceeds limitMinutes (15 minutes and 59 seconds count as 15). Answers
  // how many were removed.
  int32_t Expire(int64_t nowMs, int64_t limitMinutes);

 private:
  struct UserItem {
    CString key;
    CString name;
    Stamp last;
    int64_t wallSetMs = 0;  // the monotonic time at which last.wall was written
  };
  struct Realm {
    CString name;
    CVector<UserItem> items;
  };

  // Positions in the sorted lists: found, or where the text would go.
  template <class List, class Get>
  static std::pair<std::size_t, bool> Find(const List& list, std::string_view text, Get get);
  Realm* FindRealm(std::string_view realm);
  const Realm* FindRealm(std::string_view realm) const;
  Realm& RealmFor(std::string_view realm);
  UserItem* FindItem(std::string_view key, std::string_view realm);

  mutable std::mutex lock_;
  CVector<Realm> realms_;
};

RealmStore& TheRealmStore();

}  // namespace lark::hostapi
