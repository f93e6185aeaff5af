// Member look-up, addition, removal and the highest message read.
#include "kz/members.h"

#include <algorithm>
#include <array>

#include "kz/call_scope.h"
#include "kz/engine_date.h"
#include "kz/tree.h"

namespace lark::kz {
namespace {

// Built once on first use and shared by search, insert and delete, so all three order member
// records by the same name field and walk the tree alike.
const NodeCompare& MemberCompare() {
  static const NodeCompare cmp = StringKeyCompare(member::kName, member::kNameField);
  return cmp;
}

// A date takes three consecutive bytes at `at`: year, month, day.
void SetDate(ByteView v, std::size_t at, EngineDate d) {
  v.SetU8(at, d.year);
  v.SetU8(at + 1, d.month);
  v.SetU8(at + 2, d.day);
}

}  // namespace

// The key is cut to kPersonNameMax characters and only ASCII a–z are upper-cased, so "smith" and
// "SMITH" reach the same record.
std::string MemberKey(std::string_view name) {
  std::string key(name.substr(0, kPersonNameMax));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

int32_t FindMember(RecordFile& members, std::string_view name, MemberSpan out) {
  RequireEngineLock("FindMember");
  if (!members.IsOpen()) return 0;
  std::array<uint8_t, kMemberRecordSize> key{};
  ByteView(key).SetPStr(member::kName, member::kNameField, MemberKey(name));
  TreeSearchResult s = TreeSearch(members, key, MemberCompare());
  // TreeSearch fills `key` with the record it lands on; a record marked free counts as absent, and
  // `out` is written only on an exact hit.
  if (s.code != kKeyEqual || s.record == 0 || key[0] == kFreeMark) return 0;
  std::copy(key.begin(), key.end(), out.begin());
  return s.record;
}

// `out` is zeroed and filled with the key and today as first and last visit even when the file is
// closed; the result is then 0, otherwise TreeInsert's record number.
int32_t InsertMember(RecordFile& members, std::string_view name, MemberSpan out) {
  RequireEngineLock("InsertMember");
  std::fill(out.begin(), out.end(), uint8_t{0});
  ByteView v(out.data(), out.size());
  v.SetPStr(member::kName, member::kNameField, MemberKey(name));
  EngineDate today = Today();
  SetDate(v, member::kFirstVisit, today);
  SetDate(v, member::kLastVisit, today);
  if (!members.IsOpen()) return 0;
  return TreeInsert(members, out, MemberCompare());
}

int32_t MSearch(Handle& h, std::string_view name, MemberSpan out) {
  CallScope scope(h);
  return FindMember(h.Area().mbr, name, out);
}

int32_t AddMember(Handle& h, std::string_view name, MemberSpan out) {
  CallScope scope(h);
  return InsertMember(h.Area().mbr, name, out);
}

bool DeleteMember(Handle& h, std::string_view name) {
  CallScope scope(h);
  RecordFile& f = h.Area().mbr;
  if (!f.IsOpen()) return false;
  // The lock spans find, tree delete and free, so no other caller sees the record half removed.
  LockGuard lock(f);
  if (!lock) return false;
  std::array<uint8_t, kMemberRecordSize> rec;
  int32_t r = FindMember(f, name, rec);
  if (r == 0 || !TreeDelete(f, rec, MemberCompare())) return false;
  // The slot is freed only once the tree no longer points at it.
  f.Free(r);
  return true;
}

void UpdateHighMsg(Handle& h, std::string_view name, int32_t number) {
  CallScope scope(h);
  RecordFile& f = h.Area().mbr;
  if (name.empty() || !f.IsOpen()) return;
  LockGuard lock(f);
  if (!lock) return;
  std::array<uint8_t, kMemberRecordSize> rec;
  int32_t r = FindMember(f, name, rec);
  // An unknown name gets a new member record, so its highest read can still be kept.
  if (r == 0) r = InsertMember(f, name, rec);
  if (r == 0) return;
  ByteView v(rec);
  // The mark only rises: with 40 stored, 35 writes nothing, while 52 is stored and written back.
  if (v.I32(member::kHighRead) < number) {
    v.SetI32(member::kHighRead, number);
    f.Write(r, rec);
  }
}

}  // namespace lark::kz
