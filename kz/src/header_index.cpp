// The two hash indexes of NAME.HDR: buckets, finding a header by number or
// id, inserting and removing headers, the caches, the message id and
// marking a message logged.
#include <array>
#include <climits>
#include <mutex>
#include <random>

#include "kz/call_scope.h"
#include "kz/io_state.h"
#include "kz/message_area.h"

namespace lark::kz {
namespace {

using HeaderBytes = std::array<uint8_t, kMsgHeaderSize>;

int32_t KeyOf(std::span<const uint8_t> rec, int i) {
  return static_cast<int32_t>(LoadLe32(rec.data() + (i == 0 ? msghdr::kNumber : msghdr::kId)));
}
int32_t NextOf(std::span<const uint8_t> rec, int i) {
  return static_cast<int32_t>(LoadLe32(rec.data() + msghdr::kNext[i]));
}
void SetNext(std::span<uint8_t> rec, int i, int32_t v) {
  StoreLe32(rec.data() + msghdr::kNext[i], static_cast<uint32_t>(v));
}

// Finds `key` in index `i` (hint, cache, chain); the header goes to `out`.
int32_t FindInIndex(Handle& h, int i, int32_t key, int32_t hint, HeaderSpan out) {
  if (key == 0) return 0;
  RecordFile& f = h.Area().hdr;
  HeaderBytes rec;
  auto matches = [&](int32_t r) {
    return f.Read(r, rec) && rec[msghdr::kStatus] != kFreeMark && KeyOf(rec, i) == key;
  };
  auto answer = [&](int32_t r) {
    std::copy(rec.begin(), rec.end(), out.begin());
    CacheHeader(h, r, KeyOf(rec, 0), KeyOf(rec, 1));
    return r;
  };
  if (f.Contains(hint) && matches(hint)) return answer(hint);
  if (const HashIndexCache* c = h.Area().caches[i]) {
    const CacheSlot& s = c->slots[static_cast<std::size_t>(CacheSlotOf(key))];
    // A slot naming a record outside the file (a fresh handle's zeroed
    // slots name record 0) is passed over without a read; one naming a
    // free or different record is ignored and the chain decides.
    if (s.key == key && f.Contains(s.record) && matches(s.record)) return answer(s.record);
  }
  int32_t r = 0;
  if (!ReadBucket(h, i, BucketOf(key), r)) return 0;
  const int32_t start = IoErrorCount();
  int32_t firstKey = 0;
  for (int32_t steps = 0; r != 0 && steps < kChainWalkLimit; ++steps) {
    if (!f.Read(r, rec) || IoErrorCount() != start) return 0;
    if (rec[msghdr::kStatus] == kFreeMark) return 0;
    int32_t k = KeyOf(rec, i);
    if (steps > 0 && k >= firstKey) return 0;  // a damaged chain
    if (steps == 0) firstKey = k;
    if (k == key) return answer(r);
    if (k < key) return 0;
    r = NextOf(rec, i);
  }
  return 0;
}

// Writes `header` at `record` with its next link of index `i`, and makes
// sure it is in the file before the link that will name it: a crash
// between the two leaves the chain as it was, never reaching a record that
// still reads as free. (With the index tables in RAM, as in a repair, the
// links reach the file only at the release anyway.)
bool WriteBeforeLinking(Handle& h, int i, HeaderSpan header, int32_t record, int32_t next) {
  RecordFile& f = h.Area().hdr;
  SetNext(header, i, next);
  if (!f.Write(record, header)) return false;
  return h.Area().indexTables != nullptr || f.Commit();
}

// Links `header` (stored at `record`) into the chain of index `i`.
// False on a collision, a damaged chain or an I/O failure.
bool InsertIntoIndex(Handle& h, int i, HeaderSpan header, int32_t record) {
  RecordFile& f = h.Area().hdr;
  const int32_t key = KeyOf(header, i);
  const int32_t b = BucketOf(key);
  int32_t cur = 0;
  if (!ReadBucket(h, i, b, cur)) return false;
  if (cur == 0) return WriteBeforeLinking(h, i, header, record, 0) && WriteBucket(h, i, b, record);
  const int32_t start = IoErrorCount();
  HeaderBytes rec;
  int32_t prev = 0, firstKey = 0;
  for (int32_t steps = 0; cur != 0; ++steps) {
    if (steps >= kChainWalkLimit) return false;
    if (!f.Read(cur, rec) || IoErrorCount() != start) return false;
    if (rec[msghdr::kStatus] == kFreeMark) return false;
    int32_t k = KeyOf(rec, i);
    if (k == key) return false;
    if (steps > 0 && k >= firstKey) return false;
    if (steps == 0) firstKey = k;
    if (k < key) {
      if (!WriteBeforeLinking(h, i, header, record, cur)) return false;
      return prev == 0 ? WriteBucket(h, i, b, record) : f.WriteField32(prev, msghdr::kNext[i], record);
    }
    prev = cur;
    cur = NextOf(rec, i);
  }
  return WriteBeforeLinking(h, i, header, record, 0) && f.WriteField32(prev, msghdr::kNext[i], record);
}

// Unlinks the first record whose key in index `i` is `key`. True when
// unlinked or not in the chain; false when the chain could not be walked.
bool RemoveFromIndex(Handle& h, int i, int32_t key) {
  RecordFile& f = h.Area().hdr;
  const int32_t b = BucketOf(key);
  int32_t cur = 0;
  if (!ReadBucket(h, i, b, cur)) return false;
  const int32_t start = IoErrorCount();
  HeaderBytes rec;
  int32_t prev = 0;
  for (int32_t steps = 0; cur != 0; ++steps) {
    if (steps >= kChainWalkLimit) return false;
    if (!f.Read(cur, rec) || IoErrorCount() != start) return false;
    if (rec[msghdr::kStatus] == kFreeMark) return false;
    if (KeyOf(rec, i) == key) {
      int32_t next = NextOf(rec, i);
      return prev == 0 ? WriteBucket(h, i, b, next) : f.WriteField32(prev, msghdr::kNext[i], next);
    }
    prev = cur;
    cur = NextOf(rec, i);
  }
  return true;
}

std::mutex g_randomMutex;
std::function<int()> g_random;

int DefaultRandom() {
  static std::minstd_rand gen{std::random_device{}()};
  static std::uniform_int_distribution<int> dist(0, 127);
  return dist(gen);
}

}  // namespace

bool ReadBucket(Handle& h, int i, int32_t b, int32_t& value) {
  value = 0;
  AreaState& a = h.Area();
  if (i < 0 || i > 1 || b < 0 || b >= kBuckets) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  if (a.indexTables) {
    value = a.indexTables->entries[static_cast<std::size_t>(i * kBuckets + b)];
    return true;
  }
  uint8_t raw[4];
  if (!a.hdr.ReadUserHeader(kIndexOffset[i] + 4 * b, raw)) return false;
  value = static_cast<int32_t>(LoadLe32(raw));
  return true;
}

bool WriteBucket(Handle& h, int i, int32_t b, int32_t value) {
  AreaState& a = h.Area();
  if (i < 0 || i > 1 || b < 0 || b >= kBuckets) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  if (a.indexTables) {
    a.indexTables->entries[static_cast<std::size_t>(i * kBuckets + b)] = value;
    a.indexDirty = true;
    return true;
  }
  uint8_t raw[4];
  StoreLe32(raw, static_cast<uint32_t>(value));
  return a.hdr.WriteUserHeader(kIndexOffset[i] + 4 * b, raw);
}

void CacheHeader(Handle& h, int32_t record, int32_t number, int32_t id) {
  AreaState& a = h.Area();
  const int32_t keys[2] = {number, id};
  for (int i = 0; i < 2; ++i) {
    if (a.caches[i] == nullptr || keys[i] == 0) continue;
    a.caches[i]->slots[static_cast<std::size_t>(CacheSlotOf(keys[i]))] = CacheSlot{keys[i], record};
  }
}

int32_t FindHeader(Handle& h, HeaderSpan out, int32_t type, int32_t key, int32_t hint) {
  CallScope scope(h);
  if (type != kByNumber && type != kById) return 0;
  return FindInIndex(h, type - 1, key, hint, out);
}

void SetLogged(Handle& h, int32_t key, int32_t type) {
  CallScope scope(h);
  if (key == 0) return;
  AreaHold hold(h);
  if (!hold) return;
  HeaderBytes rec;
  int32_t r = FindInIndex(h, type == kByNumber ? 0 : 1, key, 0, rec);
  if (r == 0) return;
  rec[msghdr::kLogged] = 1;
  h.Area().hdr.Write(r, rec);
}

int32_t InsertHeader(Handle& h, HeaderSpan header, int32_t record) {
  RequireEngineLock("InsertHeader");
  RecordFile& f = h.Area().hdr;
  bool allocated = false;
  if (record == 0) {
    record = f.Allocate();
    if (record == 0) return 0;
    allocated = true;
    header[msghdr::kStatus] = 0;
  }
  ByteView hv(header.data(), header.size());
  const int32_t start = IoErrorCount();
  const int64_t bound = static_cast<int64_t>(h.Subtype().I32(subtype::kCount)) + kNumberRenumberSlack;
  int32_t number = hv.I32(msghdr::kNumber);
  int32_t id = hv.I32(msghdr::kId);
  bool ok = false;
  for (;;) {
    ok = InsertIntoIndex(h, 0, header, record);
    if (ok || IoErrorCount() != start || number > bound || number == INT32_MAX) break;
    hv.SetI32(msghdr::kNumber, ++number);
  }
  if (ok && id != 0) {
    bool inserted = false;
    for (int32_t lowered = 0;; ++lowered) {
      inserted = InsertIntoIndex(h, 1, header, record);
      if (inserted || IoErrorCount() != start || lowered >= kIdRenumberLimit) break;
      if (id == 1 || id == INT32_MIN) break;  // never to 0, never past the limit
      hv.SetI32(msghdr::kId, --id);
    }
    if (!inserted) {
      // All or nothing: the header leaves index 0 again.
      ok = false;
      if (!RemoveFromIndex(h, 0, number)) allocated = false;  // still linked: keep it
    }
  }
  if (!ok) {
    if (allocated) {
      // Allocating took the record off the free chain without writing it,
      // so it may still read as free: write it blank and in use, then free
      // it, which puts it back on the chain.
      HeaderBytes blank{};
      f.Write(record, blank);
      f.Free(record);
    }
    return 0;
  }
  if (!f.Write(record, header)) return 0;
  CacheHeader(h, record, number, id);
  return record;
}

bool RemoveHeader(Handle& h, int32_t record, int32_t number, int32_t id) {
  RequireEngineLock("RemoveHeader");
  bool ok = RemoveFromIndex(h, 0, number);
  if (ok && id != 0) ok = RemoveFromIndex(h, 1, id);
  // A record still linked from a chain is never handed out again.
  if (!ok) return false;
  RecordFile& f = h.Area().hdr;
  const int32_t start = IoErrorCount();
  // The chains leave the record in the file before it reads as free, and
  // it reads as free there before the caller frees what it named (its
  // text): a crash between any two steps leaves no chain reaching a free
  // record and no header naming freed text.
  if (!h.Area().indexTables) f.Commit();
  f.Free(record);
  if (!h.Area().indexTables) f.Commit();
  return IoErrorCount() == start;
}

int32_t ComputeMessageId(ConstHeaderSpan header, int random) noexcept {
  uint32_t year = 1900u + header[msghdr::kDate];
  uint32_t month = header[msghdr::kDate + 1];
  uint32_t day = header[msghdr::kDate + 2];
  uint32_t hour = header[msghdr::kHour];
  uint32_t minute = header[msghdr::kMinute];
  uint32_t raw = ((year - 1987u) & 31u) << 27 | (month & 15u) << 23 | (day & 31u) << 18 |
                 (hour & 31u) << 13 | (minute & 63u) << 7 | (static_cast<uint32_t>(random) & 127u);
  // The absolute value as a signed 32-bit number: INT32_MIN stays itself.
  if (raw > 0x80000000u) raw = 0u - raw;
  return static_cast<int32_t>(raw);
}

int32_t FreeMessageId(Handle& h, int32_t id) {
  RequireEngineLock("FreeMessageId");
  HeaderBytes found;
  const int32_t start = IoErrorCount();
  for (int32_t lowered = 0; lowered <= kIdRenumberLimit; ++lowered) {
    if (FindInIndex(h, 1, id, 0, found) == 0 || IoErrorCount() != start) return id;
    if (id == 1 || id == INT32_MIN) break;  // never to 0, never past the limit
    --id;
  }
  return 0;
}

int32_t NewMessageId(ConstHeaderSpan header) {
  int r;
  {
    std::lock_guard<std::mutex> lock(g_randomMutex);
    r = g_random ? g_random() : DefaultRandom();
  }
  return ComputeMessageId(header, r);
}

void SetMessageIdRandomForTests(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(g_randomMutex);
  g_random = std::move(source);
}

}  // namespace lark::kz
