// The realm store.
#include "realm_store.h"

#include <algorithm>

namespace lark::hostapi {
namespace {

// Upper-cases ASCII letters only; every other byte is returned as it is.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// ASCII order after upper-casing: negative, 0 or positive.
int CompareNoCase(std::string_view a, std::string_view b) {
  // The same text (the one realm, an address seen before) at once.
  if (a == b) return 0;
  // Bytes that are already equal skip the upper-casing. For "abc" against "ABD", a/A and b/B agree
  // and 'C' < 'D', so the answer is -1.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const auto x = static_cast<unsigned char>(Upper(a[i]));
    const auto y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one string is a prefix of the other, the shorter comes first: "AB" sorts before "ABC".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string_view View(const CString& s) { return {s.data(), s.size()}; }

}  // namespace

// Every list is kept sorted by CompareNoCase. lower_bound gives the first element that is not
// less, which is also where a new element goes to keep that order. With realms {"ALPHA","GAMMA"},
// "beta" gives {1, false}.
template <class List, class Get>
std::pair<std::size_t, bool> RealmStore::Find(const List& list, std::string_view text, Get get) {
  auto it = std::lower_bound(list.begin(), list.end(), text,
                             [&](const auto& e, std::string_view t) { return CompareNoCase(get(e), t) < 0; });
  const auto pos = static_cast<std::size_t>(it - list.begin());
  return {pos, it != list.end() && CompareNoCase(get(*it), text) == 0};
}

// The pointer stays valid only until realms_ next grows or shrinks.
RealmStore::Realm* RealmStore::FindRealm(std::string_view realm) {
  auto [pos, found] = Find(realms_, realm, [](const Realm& r) { return View(r.name); });
  return found ? &realms_[pos] : nullptr;
}

const RealmStore::Realm* RealmStore::FindRealm(std::string_view realm) const {
  // Shares the lookup with the non-const overload, which changes nothing.
  return const_cast<RealmStore*>(this)->FindRealm(realm);
}

// A missing realm is inserted empty at its sorted place with this spelling. An existing one keeps
// its first spelling.
RealmStore::Realm& RealmStore::RealmFor(std::string_view realm) {
  auto [pos, found] = Find(realms_, realm, [](const Realm& r) { return View(r.name); });
  if (!found) {
    Realm r;
    r.name.assign(realm);
    realms_.insert(realms_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(r));
  }
  return realms_[pos];
}

RealmStore::UserItem* RealmStore::FindItem(std::string_view key, std::string_view realm) {
  Realm* r = FindRealm(realm);
  if (!r) return nullptr;
  auto [pos, found] = Find(r->items, key, [](const UserItem& u) { return View(u.key); });
  return found ? &r->items[pos] : nullptr;
}

// Unlike AddItem, this creates the realm when it is missing. A new item gets a full stamp, and
// wallSetMs records when its wall time was taken.
int RealmStore::AddUpdate(std::string_view name, std::string_view key, std::string_view realm, int64_t nowMs,
                          WallClock wall) {
  std::lock_guard lock(lock_);
  Realm& r = RealmFor(realm);
  auto [pos, found] = Find(r.items, key, [](const UserItem& u) { return View(u.key); });
  if (!found) {
    UserItem item;
    item.key.assign(key);
    item.name.assign(name);
    item.last = Stamp{wall(), nowMs};
    item.wallSetMs = nowMs;
    r.items.insert(r.items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
    return kAdded;
  }
  UserItem& item = r.items[pos];
  // An empty name for an item that already has one answers kLoginRequired and leaves the stamps
  // alone.
  if (name.empty() && !item.name.empty()) return kLoginRequired;
  // The monotonic time is refreshed on every other update; Expire measures idleness from it.
  item.last.monoMs = nowMs;
  const bool sameName = View(item.name) == name;
  if (!sameName) item.name.assign(name);
  // The wall time is read again only when the name changed, when kWallTimeEveryMs has passed since
  // it was last taken, or when nowMs went back below wallSetMs.
  if (!sameName || nowMs - item.wallSetMs >= kWallTimeEveryMs || nowMs < item.wallSetMs) {
    item.last.wall = wall();
    item.wallSetMs = nowMs;
  }
  return kUpdated;
}

// false when the realm already exists, compared without case.
bool RealmStore::AddRealm(std::string_view realm) {
  std::lock_guard lock(lock_);
  if (FindRealm(realm)) return false;
  RealmFor(realm);
  return true;
}

// Needs an existing realm and an absent key; otherwise false and no change.
bool RealmStore::AddItem(std::string_view name, std::string_view key, std::string_view realm, Stamp now) {
  std::lock_guard lock(lock_);
  Realm* r = FindRealm(realm);
  if (!r) return false;
  auto [pos, found] = Find(r->items, key, [](const UserItem& u) { return View(u.key); });
  if (found) return false;
  UserItem item;
  item.key.assign(key);
  item.name.assign(name);
  item.last = now;
  item.wallSetMs = now.monoMs;
  r->items.insert(r->items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
  return true;
}

// Overwrites the name and both stamps, and wallSetMs restarts from now.
bool RealmStore::UpdateItem(std::string_view name, std::string_view key, std::string_view realm, Stamp now) {
  std::lock_guard lock(lock_);
  UserItem* item = FindItem(key, realm);
  if (!item) return false;
  item->name.assign(name);
  item->last = now;
  item->wallSetMs = now.monoMs;
  return true;
}

std::optional<RealmStore::Item> RealmStore::GetItem(std::string_view key, std::string_view realm) const {
  std::lock_guard lock(lock_);
  const UserItem* item = const_cast<RealmStore*>(this)->FindItem(key, realm);
  if (!item) return std::nullopt;
  return Item{item->last.wall, !item->name.empty()};
}

// erase keeps the remaining keys in order, so indexes after pos shift down by one.
bool RealmStore::Delete(std::string_view key, std::string_view realm) {
  std::lock_guard lock(lock_);
  Realm* r = FindRealm(realm);
  if (!r) return false;
  auto [pos, found] = Find(r->items, key, [](const UserItem& u) { return View(u.key); });
  if (!found) return false;
  r->items.erase(r->items.begin() + static_cast<std::ptrdiff_t>(pos));
  return true;
}

int32_t RealmStore::RealmCount() const {
  std::lock_guard lock(lock_);
  return static_cast<int32_t>(realms_.size());
}

// The index is the position in sorted order, so it shifts when a realm sorting earlier is added.
int32_t RealmStore::RealmIndex(std::string_view realm) const {
  std::lock_guard lock(lock_);
  auto [pos, found] = Find(realms_, realm, [](const Realm& r) { return View(r.name); });
  return found ? static_cast<int32_t>(pos) : -1;
}

// Returns a copy made under the lock, so the caller holds nothing inside realms_.
CString RealmStore::RealmByNo(int32_t realmIndex) const {
  std::lock_guard lock(lock_);
  if (realmIndex < 0 || static_cast<std::size_t>(realmIndex) >= realms_.size()) return {};
  return realms_[static_cast<std::size_t>(realmIndex)].name;
}

int32_t RealmStore::UserCount(std::string_view realm) const {
  std::lock_guard lock(lock_);
  const Realm* r = FindRealm(realm);
  return r ? static_cast<int32_t>(r->items.size()) : 0;
}

int32_t RealmStore::UserCountByNo(int32_t realmIndex) const {
  std::lock_guard lock(lock_);
  if (realmIndex < 0 || static_cast<std::size_t>(realmIndex) >= realms_.size()) return 0;
  return static_cast<int32_t>(realms_[static_cast<std::size_t>(realmIndex)].items.size());
}

CString RealmStore::UserByNo(int32_t itemIndex, std::string_view realm) const {
  std::lock_guard lock(lock_);
  const Realm* r = FindRealm(realm);
  if (!r || itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= r->items.size()) return {};
  return r->items[static_cast<std::size_t>(itemIndex)].key;
}

std::optional<DateTime> RealmStore::ItemTimeByNo(int32_t itemIndex, int32_t realmIndex) const {
  std::lock_guard lock(lock_);
  if (realmIndex < 0 || static_cast<std::size_t>(realmIndex) >= realms_.size()) return std::nullopt;
  const Realm& r = realms_[static_cast<std::size_t>(realmIndex)];
  if (itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= r.items.size()) return std::nullopt;
  return r.items[static_cast<std::size_t>(itemIndex)].last.wall;
}

std::optional<RealmStore::Entry> RealmStore::EntryByNo(int32_t itemIndex, std::string_view realm) const {
  std::lock_guard lock(lock_);
  const Realm* r = FindRealm(realm);
  if (!r || itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= r->items.size()) return std::nullopt;
  const UserItem& u = r->items[static_cast<std::size_t>(itemIndex)];
  return Entry{u.key, u.name};
}

// Counts idle time in whole minutes, rounded down, and removes an item only above the limit. With
// limit 15, an idle time of 959999 ms gives 15 and the item stays; 960000 ms gives 16 and it is
// removed. Realms left empty are kept.
int32_t RealmStore::Expire(int64_t nowMs, int64_t limitMinutes) {
  std::lock_guard lock(lock_);
  int32_t removed = 0;
  for (Realm& r : realms_) {
    auto stale = [&](const UserItem& u) { return (nowMs - u.last.monoMs) / 60000 > limitMinutes; };
    // remove_if keeps the surviving items in sorted order.
    auto end = std::remove_if(r.items.begin(), r.items.end(), stale);
    removed += static_cast<int32_t>(r.items.end() - end);
    r.items.erase(end, r.items.end());
  }
  return removed;
}

RealmStore& TheRealmStore() {
  // Never deleted, so late calls from other threads still find it.
  static RealmStore* store = new RealmStore;  // kept until the process ends
  return *store;
}

}  // namespace lark::hostapi
