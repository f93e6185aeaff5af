// The realm store's exports. Realm, key and name arrive as short strings (a
// length byte and the characters); a missing one fails the call with the
// answer for "not found".
#include <optional>
#include <string>
#include <string_view>

#include "attachment.h"
#include "lark/hostapi.h"
#include "platform/clock.h"
#include "realm_store.h"
#include "support/text.h"

namespace lark::hostapi {
namespace {

// A short string is a length byte followed by that many characters: {3,'a','b','c'} reads as
// "abc". A null pointer gives nullopt.
std::optional<std::string_view> PStr(const unsigned char* p) {
  if (!p) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Now on the attached server's monotonic clock (the process's own while no
// server is attached).
int64_t MonoNow() {
  // The Hold keeps the attachment from changing while the clock is read.
  Hold h;
  return h.attached() ? h.view()->NowMs() : platform::SteadyClock::Instance().NowMs();
}

// Pairs the wall time with the monotonic time: the store uses the first to report and the second
// to expire.
Stamp Now() { return Stamp{DateTimeNow(), MonoNow()}; }

void SetPStr(unsigned char* dest, const CString& text) {
  if (dest) ToPStr(dest, std::string_view(text.data(), text.size()));
}

// The realm of the connection's request, when the check passes.
uint8_t RequestRealm(int32_t cid, std::string& realm) {
  // Answers 1 when not attached or cid is out of range, 2 when not connected, and otherwise 0 with
  // the realm copied. The copy is needed because slot.realm is valid only inside the read.
  Hold h;
  return h.Check(cid, [&](const SlotRequest& slot) {
    realm.assign(slot.realm);
    return kDone;
  });
}

// Runs fn and answers its result, or `failed` when anything inside failed.
template <class Fn>
auto Guard(decltype(std::declval<Fn>()()) failed, Fn fn) noexcept {
  // Any exception, such as std::bad_alloc from the counting allocator, becomes `failed`, so
  // nothing is thrown across the export.
  try {
    return fn();
  } catch (...) {
    return failed;
  }
}

}  // namespace
}  // namespace lark::hostapi

using namespace lark::hostapi;

// Answers the store's kAdded, kUpdated or kLoginRequired, or 0 when a string is missing. The wall
// clock is passed as a function, so the store reads it only when it needs it.
int32_t AddUpdateUserItem(const unsigned char* name, const unsigned char* key, const unsigned char* realm) {
  return Guard(0, [&] {
    auto n = PStr(name), k = PStr(key), r = PStr(realm);
    if (!n || !k || !r) return 0;
    return TheRealmStore().AddUpdate(*n, *k, *r, MonoNow(), &lark::DateTimeNow);
  });
}

// 1 only when the realm was new; a realm that already exists, even with different case, gives 0.
int32_t AddRealm(const unsigned char* realm) {
  return Guard(0, [&] {
    auto r = PStr(realm);
    return r && TheRealmStore().AddRealm(*r) ? 1 : 0;
  });
}

// Fails when the realm does not exist or the key is already in it; nothing is created.
int32_t AddUserItem(const unsigned char* name, const unsigned char* key, const unsigned char* realm) {
  return Guard(0, [&] {
    auto n = PStr(name), k = PStr(key), r = PStr(realm);
    return n && k && r && TheRealmStore().AddItem(*n, *k, *r, Now()) ? 1 : 0;
  });
}

// Overwrites the name, even with an empty one, and both parts of the time stamp.
int32_t UpdateUserItem(const unsigned char* name, const unsigned char* key, const unsigned char* realm) {
  return Guard(0, [&] {
    auto n = PStr(name), k = PStr(key), r = PStr(realm);
    return n && k && r && TheRealmStore().UpdateItem(*n, *k, *r, Now()) ? 1 : 0;
  });
}

// The outputs are written only when the item is found. hasName is 1 when the stored name is not
// empty.
int32_t GetUserItem(uint8_t* hasName, double* lastTime, const unsigned char* key, const unsigned char* realm) {
  return Guard(0, [&] {
    auto k = PStr(key), r = PStr(realm);
    if (!k || !r) return 0;
    auto item = TheRealmStore().GetItem(*k, *r);
    if (!item) return 0;
    if (hasName) *hasName = item->hasName ? 1 : 0;
    if (lastTime) *lastTime = item->lastTime;
    return 1;
  });
}

int32_t DeleteRealmUser(const unsigned char* key, const unsigned char* realm) {
  return Guard(0, [&] {
    auto k = PStr(key), r = PStr(realm);
    return k && r && TheRealmStore().Delete(*k, *r) ? 1 : 0;
  });
}

int32_t GetRealmCnt(void) {
  return Guard(0, [] { return TheRealmStore().RealmCount(); });
}

int32_t GetRealmIndex(const unsigned char* realm) {
  // -1 stands for a missing string, a missing realm and a failure alike.
  return Guard(-1, [&] {
    auto r = PStr(realm);
    return r ? TheRealmStore().RealmIndex(*r) : -1;
  });
}

// Writes an empty short string for an index out of range or a failure.
void GetRealmByNo(unsigned char* dest, int32_t realmIndex) {
  try {
    SetPStr(dest, TheRealmStore().RealmByNo(realmIndex));
  } catch (...) {
    SetPStr(dest, {});
  }
}

int32_t GetRealmUserCnt(const unsigned char* realm) {
  return Guard(0, [&] {
    auto r = PStr(realm);
    return r ? TheRealmStore().UserCount(*r) : 0;
  });
}

int32_t GetRealmUserCntByNo(int32_t realmIndex) {
  return Guard(0, [&] { return TheRealmStore().UserCountByNo(realmIndex); });
}

// itemIndex counts in the realm's case-insensitive key order, and what comes back is the key, not
// the name.
void GetUserByNo(unsigned char* dest, int32_t itemIndex, const unsigned char* realm) {
  try {
    auto r = PStr(realm);
    SetPStr(dest, r ? TheRealmStore().UserByNo(itemIndex, *r) : CString());
  } catch (...) {
    SetPStr(dest, {});
  }
}

// lastTime receives the item's wall time.
int32_t GetUserItemByNo(double* lastTime, int32_t itemIndex, int32_t realmIndex) {
  return Guard(0, [&] {
    auto t = TheRealmStore().ItemTimeByNo(itemIndex, realmIndex);
    if (!t) return 0;
    if (lastTime) *lastTime = *t;
    return 1;
  });
}

// Counts the users in the realm of the request on slot cid. count is written only when the check
// answers 0.
uint8_t GetUserCnt(int32_t* count, int32_t cid) {
  return Guard(kEmpty, [&] {
    std::string realm;
    uint8_t code = RequestRealm(cid, realm);
    if (code == kDone && count) *count = TheRealmStore().UserCount(realm);
    return code;
  });
}

// When info is null, the check's code is returned and nothing is written. An index outside the
// realm's items answers kBadIndex.
uint8_t GetUserInfo(USERINFO* info, int32_t index, int32_t cid) {
  return Guard(kEmpty, [&] {
    std::string realm;
    uint8_t code = RequestRealm(cid, realm);
    if (code != kDone || !info) return code;
    auto entry = TheRealmStore().EntryByNo(index, realm);
    if (!entry) return kBadIndex;
    // Passing the buffer size minus one leaves room for the NUL that CopyText appends.
    CopyText(info->Address, {entry->key.data(), entry->key.size()}, HOSTAPI_ADDRESS_BUF - 1);
    CopyText(info->UserName, {entry->name.data(), entry->name.size()}, HOSTAPI_USERNAME_BUF - 1);
    return kDone;
  });
}
