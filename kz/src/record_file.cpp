// Record files: header checks, nested header locks with retries, holds,
// the write-back cache, record access by number, and the free chain.
#include "kz/record_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kz/io_state.h"
#include "kz/le_view.h"
#include "support/counting_alloc.h"

namespace lark::kz {
namespace {

// On a cache miss Read fetches this many bytes of following records in one read; with 256-byte
// records that is 8 records.
constexpr std::size_t kReadAheadBytes = 2048;
// The cache budget in bytes. BuildCache divides it by recordSize_ + 5 per slot: with 195-byte
// records that gives 65000 / 200 = 325 slots at most.
constexpr int32_t kCacheBytes = 65000;

// The fixed header is little-endian: a 16-bit version at 0, a 16-bit record size at 2, the 32-bit
// data start at 4 and the 32-bit free-chain head at 8.
RecordHeader ParseHeader(const uint8_t* b) {
  RecordHeader h;
  h.version = LoadLe16(b);
  h.recordSize = LoadLe16(b + 2);
  h.dataStart = static_cast<int32_t>(LoadLe32(b + 4));
  h.freeHead = static_cast<int32_t>(LoadLe32(b + 8));
  return h;
}

void FormatHeader(const RecordHeader& h, uint8_t* b) {
  StoreLe16(b, h.version);
  StoreLe16(b + 2, h.recordSize);
  StoreLe32(b + 4, static_cast<uint32_t>(h.dataStart));
  StoreLe32(b + 8, static_cast<uint32_t>(h.freeHead));
}

// Every record begins with this link prefix: the status byte, a second byte, and the next record
// number as 32 bits at offset 2. The free chain uses it to mark and chain free records.
void FormatLink(const LinkPrefix& l, uint8_t* b) {
  b[0] = l.status;
  b[1] = l.second;
  StoreLe32(b + 2, static_cast<uint32_t>(l.next));
}

LinkPrefix ParseLink(const uint8_t* b) {
  return LinkPrefix{b[0], b[1], static_cast<int32_t>(LoadLe32(b + 2))};
}

}  // namespace

RecordFile::RecordFile() = default;

RecordFile::~RecordFile() { Close(); }

// DropCache runs before file_ is released because it flushes dirty slots only while a file is
// open; reversed, those writes would be lost. Reset forgets depths without unlocking, so Close
// unwinds them first.
void RecordFile::Reset() {
  DropCache();
  file_.reset();
  path_.clear();
  exclusive_ = false;
  osLocked_ = false;
  recordSize_ = 0;
  dataStart_ = 0;
  count_ = 0;
  countStale_ = false;
  lockDepth_ = 0;
  holdDepth_ = 0;
  headerCopy_ = {};
  headerDirty_ = false;
  treeCopy_ = {};
  treeCached_ = false;
}

// Open closes any file held before, so one object never keeps two handles. A file is accepted only
// if its record size lies between the larger of minRecordSize and the link-prefix size and
// maxRecordSize, and its data start lies between the fixed header size and the file size. A
// recordSize or dataStart of zero in the options accepts any value. Every refusal records an I/O
// failure and leaves the object reset.
bool RecordFile::Open(const std::string& hostPath, const OpenOptions& options) {
  Close();
  int err = 0;
  std::unique_ptr<IFile> f = OpenHostFile(hostPath, OpenMode::kExisting, err);
  if (!f) {
    RecordIoFailure(err);
    return false;
  }
  if (options.exclusive) {
    int rc = f->TryLockWhole();
    if (rc != 0) {
      RecordIoFailure(rc);
      return false;
    }
  }
  file_ = std::move(f);
  path_ = hostPath;
  exclusive_ = options.exclusive;
  uint8_t raw[kFileHeaderSize];
  if (ReadBytes(0, raw) != 0) {
    Reset();
    return false;
  }
  RecordHeader h = ParseHeader(raw);
  int64_t size = 0;
  int rc = file_->Size(size);
  if (rc != 0) {
    RecordIoFailure(rc);
    Reset();
    return false;
  }
  // The floor keeps room in every record for the link prefix, which Free and Grow write into freed
  // and new records.
  uint16_t minSize = std::max<uint16_t>(options.minRecordSize, kLinkPrefixSize);
  bool ok = h.recordSize >= minSize && h.recordSize <= options.maxRecordSize &&
            h.dataStart >= static_cast<int32_t>(kFileHeaderSize) && h.dataStart <= size &&
            (options.recordSize == 0 || h.recordSize == options.recordSize) &&
            (options.dataStart == 0 || h.dataStart == options.dataStart);
  if (!ok) {
    RecordIoFailure(kErrBadRecord);
    LogLine("File " + hostPath + " has a record size or data start that does not fit");
    Reset();
    return false;
  }
  recordSize_ = h.recordSize;
  dataStart_ = h.dataStart;
  // A file whose record count cannot be taken is closed again rather than left half open.
  return RefreshCount() ? true : (Reset(), false);
}

// Create writes a version-10 header followed by userHeaderSize zero bytes, so dataStart is their
// sum. A negative records value means kGrowthCount records and zero means none. The file is then
// reopened with the reopen options, so the usual header checks run on it.
bool RecordFile::Create(const std::string& hostPath, uint16_t recordSize, int32_t userHeaderSize,
                        int32_t records, CreateMode mode, const OpenOptions& reopen) {
  Close();
  // The 1 << 24 cap keeps dataStart, and positions derived from it, well inside 32 bits.
  if (recordSize < kLinkPrefixSize || userHeaderSize < 0 || userHeaderSize > (1 << 24)) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  int err = 0;
  std::unique_ptr<IFile> f = OpenHostFile(
      hostPath, mode == CreateMode::kNew ? OpenMode::kCreateNew : OpenMode::kCreateTruncate, err);
  if (!f) {
    RecordIoFailure(err);
    return false;
  }
  file_ = std::move(f);
  path_ = hostPath;
  recordSize_ = recordSize;
  dataStart_ = userHeaderSize + static_cast<int32_t>(kFileHeaderSize);
  count_ = 0;
  // A free head of 0 means an empty chain; Grow then links the new records in front of it.
  RecordHeader h{10, recordSize, dataStart_, 0};
  std::vector<uint8_t> head(static_cast<std::size_t>(dataStart_), 0);
  FormatHeader(h, head.data());
  bool ok = WriteBytes(0, head) == 0;
  if (ok && records != 0) ok = Grow(records < 0 ? kGrowthCount : records, h);
  Reset();
  if (!ok) return false;
  return Open(hostPath, reopen);
}

// Every hold and lock is unwound, so a dirty held header and dirty cache slots are written and the
// OS lock is dropped before the handle goes.
void RecordFile::Close() {
  if (!file_) return;
  while (holdDepth_ > 0) Release();
  while (lockDepth_ > 0) Unlock();
  Reset();
}

bool RecordFile::Identity(FileIdentity& id) const {
  return file_ && file_->Identity(id) == 0;
}

// Only whole records after dataStart count; a partial tail is ignored. With dataStart 512,
// 100-byte records and a 1050-byte file, the count is (1050 - 512) / 100 = 5.
bool RecordFile::TakeCount() const {
  countStale_ = false;
  if (!file_) return false;
  int64_t size = 0;
  int rc = file_->Size(size);
  if (rc != 0) {
    RecordIoFailure(rc);
    return false;
  }
  int64_t n = size > dataStart_ ? (size - dataStart_) / recordSize_ : 0;
  // Far beyond any real file; keeps "count + 1" and growth within 32 bits.
  count_ = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX - 2 * kGrowthCount));
  return true;
}

// Records are numbered from 1, and record 1 starts at dataStart. With dataStart 512 and 100-byte
// records, record 3 lies at 712. The 64-bit arithmetic keeps large numbers from overflowing.
int64_t RecordFile::Position(int32_t n) const noexcept {
  return static_cast<int64_t>(dataStart_) + static_cast<int64_t>(n - 1) * recordSize_;
}

bool RecordFile::CheckRecord(int32_t n) {
  if (!file_) {
    RecordIoFailure(kErrNotOpen);
    return false;
  }
  if (!Contains(n)) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  return true;
}

// With no file the buffer is zero-filled, so a caller that ignores the error sees zeros rather
// than stale bytes.
int RecordFile::ReadBytes(int64_t pos, std::span<uint8_t> out) {
  if (!file_) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    RecordIoFailure(kErrNotOpen);
    return kErrNotOpen;
  }
  return ReadWithRetries(*file_, pos, out);
}

int RecordFile::WriteBytes(int64_t pos, std::span<const uint8_t> data) {
  if (!file_) {
    RecordIoFailure(kErrNotOpen);
    return kErrNotOpen;
  }
  return WriteWithRetries(*file_, pos, data);
}

// No header lock is needed when the whole file was locked at Open or locking is off. Otherwise it
// tries kLockAttempts times with a pause between tries, and records the last error if all of them
// fail.
bool RecordFile::TakeOsLock() {
  if (exclusive_ || !LockingEnabled()) return true;
  int rc = 0;
  for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
    rc = file_->TryLockHeader();
    if (rc == 0) {
      osLocked_ = true;
      return true;
    }
    PauseTicks(kLockPauseTicks);
  }
  RecordIoFailure(rc);
  return false;
}

// When every unlock attempt fails, osLocked_ stays true, so a later call tries again.
void RecordFile::DropOsLock() {
  if (!osLocked_) return;
  int rc = 0;
  for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
    rc = file_->UnlockHeader();
    if (rc == 0) {
      osLocked_ = false;
      return;
    }
    PauseTicks(kLockPauseTicks);
  }
  RecordIoFailure(rc);
}

// Locks nest, and only the outermost Lock takes the OS lock, refreshes the record count (another
// process may have grown the file), drops the cached tree header and builds the cache from its
// hint. Inner calls ignore their hint.
bool RecordFile::Lock(int32_t cacheHint) {
  if (!file_) {
    RecordIoFailure(kErrNotOpen);
    return false;
  }
  if (lockDepth_ > 0) {
    ++lockDepth_;
    return true;
  }
  if (!TakeOsLock()) return false;
  lockDepth_ = 1;
  treeCached_ = false;
  RefreshCount();
  BuildCache(cacheHint);
  return true;
}

// The outermost Unlock flushes and frees the cache and syncs before it drops the OS lock, so
// another process that locks next reads every write.
void RecordFile::Unlock() {
  if (lockDepth_ <= 0) return;
  if (--lockDepth_ > 0) return;
  treeCached_ = false;
  DropCache();
  SyncNow();
  DropOsLock();
}

// A hold is a lock plus a header snapshot taken by the outermost Hold. Until the last Release,
// ReadHeader and WriteHeader work on headerCopy_ and do not touch the file.
bool RecordFile::Hold(int32_t cacheHint) {
  if (!Lock(cacheHint)) return false;
  if (holdDepth_ == 0) {
    uint8_t raw[kFileHeaderSize];
    if (ReadBytes(0, raw) != 0) {
      Unlock();
      return false;
    }
    headerCopy_ = ParseHeader(raw);
    headerDirty_ = false;
  }
  ++holdDepth_;
  return true;
}

// Each Hold took one Lock, so every Release unlocks once, whether or not the header was written.
void RecordFile::Release() {
  if (holdDepth_ <= 0) return;
  if (--holdDepth_ == 0 && headerDirty_) {
    // Records first, the header last (WriteHeaderNow flushes them): a crash
    // in between leaks records at worst, and never leaves a header naming
    // records not yet written.
    WriteHeaderNow(headerCopy_);
    headerDirty_ = false;
  }
  Unlock();
}

bool RecordFile::ReadHeader(RecordHeader& h) {
  if (holdDepth_ > 0) {
    h = headerCopy_;
    return true;
  }
  uint8_t raw[kFileHeaderSize];
  if (ReadBytes(0, raw) != 0) return false;
  h = ParseHeader(raw);
  return true;
}

bool RecordFile::WriteHeader(const RecordHeader& h) {
  if (holdDepth_ > 0) {
    headerCopy_ = h;
    headerDirty_ = true;
    return true;
  }
  return WriteHeaderNow(h);
}

bool RecordFile::WriteHeaderNow(const RecordHeader& h) {
  // Records written before reach the file first: a record freed meanwhile
  // is marked free before the header can name it.
  FlushCache();
  uint8_t raw[kFileHeaderSize];
  FormatHeader(h, raw);
  return WriteBytes(0, raw) == 0;
}

// Under a hold the header write is deferred, but recordSize_ and dataStart_ change at once, so
// records are addressed with the new format immediately.
bool RecordFile::SetFormat(uint16_t recordSize, int32_t dataStart) {
  if (recordSize < kLinkPrefixSize || dataStart < static_cast<int32_t>(kFileHeaderSize)) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  LockGuard lock(*this);
  if (!lock) return false;
  RecordHeader h;
  if (!ReadHeader(h)) return false;
  h.version = 10;
  h.recordSize = recordSize;
  h.dataStart = dataStart;
  // Cached slots have the old size: write them and run uncached from here.
  DropCache();
  if (!WriteHeader(h)) return false;
  recordSize_ = recordSize;
  dataStart_ = dataStart;
  treeCached_ = false;
  return RefreshCount();
}

// The user header lies between the fixed header and dataStart. The output is zero-filled first, so
// a refused or failed read yields zeros.
bool RecordFile::ReadUserHeader(int64_t offset, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (!file_) {
    RecordIoFailure(kErrNotOpen);
    return false;
  }
  if (offset < static_cast<int64_t>(kFileHeaderSize) ||
      offset + static_cast<int64_t>(out.size()) > dataStart_) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  return ReadBytes(offset, out) == 0;
}

bool RecordFile::WriteUserHeader(int64_t offset, std::span<const uint8_t> data) {
  if (!file_) {
    RecordIoFailure(kErrNotOpen);
    return false;
  }
  if (offset < static_cast<int64_t>(kFileHeaderSize) ||
      offset + static_cast<int64_t>(data.size()) > dataStart_) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  return WriteBytes(offset, data) == 0;
}

// The tree header is 12 bytes at offset 12: root, list head and count. It is cached only while
// locked, since other processes may change it between locks.
bool RecordFile::ReadTreeHeader(TreeHeader& t) {
  if (lockDepth_ > 0 && treeCached_) {
    t = treeCopy_;
    return true;
  }
  uint8_t raw[12];
  if (!ReadUserHeader(12, raw)) return false;
  t.root = static_cast<int32_t>(LoadLe32(raw));
  t.listHead = static_cast<int32_t>(LoadLe32(raw + 4));
  t.count = static_cast<int32_t>(LoadLe32(raw + 8));
  if (lockDepth_ > 0) {
    treeCopy_ = t;
    treeCached_ = true;
  }
  return true;
}

// After a failed write the cached copy is marked invalid, so the next read goes to the file.
bool RecordFile::WriteTreeHeader(const TreeHeader& t) {
  uint8_t raw[12];
  StoreLe32(raw, static_cast<uint32_t>(t.root));
  StoreLe32(raw + 4, static_cast<uint32_t>(t.listHead));
  StoreLe32(raw + 8, static_cast<uint32_t>(t.count));
  bool ok = WriteUserHeader(12, raw);
  if (lockDepth_ > 0) {
    treeCopy_ = t;
    treeCached_ = ok;
  }
  return ok;
}

int RecordFile::ModifiedTime(timespec& t) {
  if (!file_) return kErrNotOpen;
  return file_->ModifiedTime(t);
}

// A missing file or disabled syncing counts as success.
bool RecordFile::SyncNow() {
  if (!file_ || !SyncEnabled()) return true;
  // What was written may never reach the disk: a failed write, counted
  // apart (the call's own writes succeeded, and its caller goes on).
  if (file_->Sync() == 0) return true;
  CountWriteFailure();
  return false;
}

// A dirty held header is written at once (WriteHeaderNow flushes the cache first). The hold itself
// stays, and only headerDirty_ is cleared.
bool RecordFile::Commit() {
  if (!file_) return false;
  bool ok = true;
  if (holdDepth_ > 0 && headerDirty_) {
    ok = WriteHeaderNow(headerCopy_);
    headerDirty_ = false;
  } else {
    FlushCache();
  }
  // A failed flush is counted; what was written stays written, so the
  // answer is the writes' (callers undo only writes that failed).
  SyncNow();
  return ok;
}

// --- the write-back cache -------------------------------------------------

void RecordFile::BuildCache(int32_t hint) {
  DropCache();
  if (hint <= 0 || recordSize_ == 0) return;
  // The capacity is the caller's hint bounded by the byte budget. For example, hint 15 with
  // 195-byte records gives min(15, 325) = 15 slots.
  int32_t capacity = std::min<int32_t>(hint, kCacheBytes / (recordSize_ + 5));
  // Below five slots the file runs uncached, and every access goes straight to the file.
  if (capacity < 5) return;
  void* mem = mem::GetMem(static_cast<std::size_t>(capacity) * recordSize_, "BlockFile cache");
  if (!mem) return;
  cacheData_ = static_cast<uint8_t*>(mem);
  cacheCapacity_ = capacity;
  cacheUsed_ = 0;
  nextVictim_ = 1;
  // Slots are numbered from 1, so index 0 of slots_ stays unused; nextVictim_ starts eviction at
  // slot 1.
  slots_.assign(static_cast<std::size_t>(capacity) + 1, Slot{});
}

// Dirty slots are written only while a file is open, and the memory goes back to the allocator it
// came from.
void RecordFile::DropCache() {
  if (cacheCapacity_ > 0 && file_) FlushCache();
  if (cacheData_) mem::FreeMem(cacheData_);
  cacheData_ = nullptr;
  cacheCapacity_ = 0;
  cacheUsed_ = 0;
  nextVictim_ = 1;
  slots_.clear();
}

uint8_t* RecordFile::SlotData(int32_t slot) noexcept {
  return cacheData_ + static_cast<std::size_t>(slot - 1) * recordSize_;
}

// A linear scan over the used slots; 0 means the record is not cached.
int32_t RecordFile::FindSlot(int32_t record) const noexcept {
  for (int32_t s = 1; s <= cacheUsed_; ++s)
    if (slots_[static_cast<std::size_t>(s)].record == record) return s;
  return 0;
}

int32_t RecordFile::DirtySlots() const noexcept {
  int32_t n = 0;
  for (int32_t s = 1; s <= cacheUsed_; ++s)
    if (slots_[static_cast<std::size_t>(s)].dirty) ++n;
  return n;
}

// Free slots are filled first. Once the cache is full, slots are reused round-robin, and a dirty
// victim is written before it is overwritten: with three slots and nextVictim_ 3, slot 3 is reused
// and the next victim is slot 1. Callers check FindSlot first, so a record never sits in two
// slots.
void RecordFile::StoreSlot(int32_t record, const uint8_t* data, bool dirty) {
  int32_t s;
  if (cacheUsed_ < cacheCapacity_) {
    s = ++cacheUsed_;
  } else {
    s = nextVictim_;
    if (slots_[static_cast<std::size_t>(s)].dirty) FlushSlot(s);
    nextVictim_ = s + 1 > cacheUsed_ ? 1 : s + 1;
  }
  std::memcpy(SlotData(s), data, recordSize_);
  slots_[static_cast<std::size_t>(s)] = Slot{record, dirty};
}

// With at least six used slots, up to half of them are walked forward from k, wrapping around, and
// any dirty slot holding the next record number is appended, so adjacent records go out in one
// write. With eight used slots, half is 4 and up to three more slots are looked at. With fewer
// slots, the one record is written alone.
void RecordFile::FlushSlot(int32_t k) {
  Slot& first = slots_[static_cast<std::size_t>(k)];
  if (!first.dirty) return;
  int32_t half = cacheUsed_ / 2;
  int32_t batch = half >= 3 ? half : 0;
  first.dirty = false;
  if (batch == 0) {
    WriteBytes(Position(first.record), std::span<const uint8_t>(SlotData(k), recordSize_));
    return;
  }
  // Gather the run of dirty slots holding the following records.
  std::vector<uint8_t> run(SlotData(k), SlotData(k) + recordSize_);
  int32_t previous = first.record;
  int32_t gathered = 1;
  int32_t j = k;
  for (int32_t walked = 1; walked < half && gathered < batch; ++walked) {
    j = j % cacheUsed_ + 1;
    if (j == k) break;
    Slot& s = slots_[static_cast<std::size_t>(j)];
    // The INT32_MAX check keeps previous + 1 from overflowing.
    if (s.dirty && previous < INT32_MAX && s.record == previous + 1) {
      run.insert(run.end(), SlotData(j), SlotData(j) + recordSize_);
      s.dirty = false;
      ++previous;
      ++gathered;
    }
  }
  WriteBytes(Position(first.record), run);
}

void RecordFile::FlushCache() {
  for (int32_t s = 1; s <= cacheUsed_; ++s)
    if (slots_[static_cast<std::size_t>(s)].dirty) FlushSlot(s);
}

// --- records ----------------------------------------------------------------

bool RecordFile::Read(int32_t n, std::span<uint8_t> out) {
  // A buffer smaller than a record records a bad-record failure here, because CheckRecord is
  // skipped by the short-circuit. An unknown record number is recorded by CheckRecord itself.
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (out.size() < recordSize_ || !CheckRecord(n)) {
    if (file_ && out.size() < recordSize_) RecordIoFailure(kErrBadRecord);
    return false;
  }
  std::span<uint8_t> dest = out.first(recordSize_);
  if (cacheCapacity_ == 0) return ReadBytes(Position(n), dest) == 0;
  if (int32_t s = FindSlot(n)) {
    std::memcpy(dest.data(), SlotData(s), recordSize_);
    return true;
  }
  // The read-ahead count is the smallest of the records fitting kReadAheadBytes, the cache
  // capacity and the records left to the end of the file. With 256-byte records and n two below
  // the count, that is min(8, capacity, 3).
  int64_t k = std::min<int64_t>({static_cast<int64_t>(kReadAheadBytes / recordSize_),
                                 cacheCapacity_, static_cast<int64_t>(RecordCount()) - n + 1});
  // A single record is read directly and cached clean.
  if (k <= 1) {
    if (ReadBytes(Position(n), dest) != 0) return false;
    StoreSlot(n, dest.data(), false);
    return true;
  }
  std::vector<uint8_t> buf(static_cast<std::size_t>(k) * recordSize_);
  if (ReadBytes(Position(n), buf) != 0) return false;
  std::memcpy(dest.data(), buf.data(), recordSize_);
  // Records cached when the read was made may hold newer bytes than the
  // file had; they are never replaced from this buffer, even when storing
  // evicts (and writes) them meanwhile.
  std::vector<bool> wasCached(static_cast<std::size_t>(k), false);
  for (int32_t i = 1; i < k; ++i) wasCached[static_cast<std::size_t>(i)] = FindSlot(n + i) != 0;
  StoreSlot(n, buf.data(), false);
  for (int32_t i = 1; i < k; ++i)
    if (!wasCached[static_cast<std::size_t>(i)] && FindSlot(n + i) == 0)
      StoreSlot(n + i, buf.data() + static_cast<std::size_t>(i) * recordSize_, false);
  return true;
}

// Only recordSize_ bytes are taken from data. When cached, the slot is updated or a new dirty slot
// is stored, which may evict and write another; otherwise the record goes straight to the file.
bool RecordFile::Write(int32_t n, std::span<const uint8_t> data) {
  if (data.size() < recordSize_) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  if (!CheckRecord(n)) return false;
  if (cacheCapacity_ == 0) return WriteBytes(Position(n), data.first(recordSize_)) == 0;
  if (int32_t s = FindSlot(n)) {
    std::memcpy(SlotData(s), data.data(), recordSize_);
    slots_[static_cast<std::size_t>(s)].dirty = true;
    return true;
  }
  StoreSlot(n, data.data(), true);
  return true;
}

// The cached slot is preferred because it may hold bytes that are newer than the file and not yet
// flushed.
bool RecordFile::ReadLink(int32_t n, LinkPrefix& link) {
  link = {};
  if (!CheckRecord(n)) return false;
  if (int32_t s = cacheCapacity_ ? FindSlot(n) : 0) {
    link = ParseLink(SlotData(s));
    return true;
  }
  uint8_t raw[kLinkPrefixSize];
  if (ReadBytes(Position(n), raw) != 0) return false;
  link = ParseLink(raw);
  return true;
}

// A record that is not cached is patched in the file without entering the cache.
bool RecordFile::WriteLink(int32_t n, const LinkPrefix& link) {
  if (!CheckRecord(n)) return false;
  if (int32_t s = cacheCapacity_ ? FindSlot(n) : 0) {
    FormatLink(link, SlotData(s));
    slots_[static_cast<std::size_t>(s)].dirty = true;
    return true;
  }
  uint8_t raw[kLinkPrefixSize];
  FormatLink(link, raw);
  return WriteBytes(Position(n), raw) == 0;
}

// The field must fit inside a record: with 100-byte records, offset 96 is allowed and offset 97 is
// refused.
bool RecordFile::ReadField32(int32_t n, std::size_t offset, int32_t& value) {
  value = 0;
  if (offset + 4 > recordSize_) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  if (!CheckRecord(n)) return false;
  if (int32_t s = cacheCapacity_ ? FindSlot(n) : 0) {
    value = static_cast<int32_t>(LoadLe32(SlotData(s) + offset));
    return true;
  }
  uint8_t raw[4];
  if (ReadBytes(Position(n) + static_cast<int64_t>(offset), raw) != 0) return false;
  value = static_cast<int32_t>(LoadLe32(raw));
  return true;
}

bool RecordFile::WriteField32(int32_t n, std::size_t offset, int32_t value) {
  if (offset + 4 > recordSize_) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  if (!CheckRecord(n)) return false;
  if (int32_t s = cacheCapacity_ ? FindSlot(n) : 0) {
    StoreLe32(SlotData(s) + offset, static_cast<uint32_t>(value));
    slots_[static_cast<std::size_t>(s)].dirty = true;
    return true;
  }
  uint8_t raw[4];
  StoreLe32(raw, static_cast<uint32_t>(value));
  return WriteBytes(Position(n) + static_cast<int64_t>(offset), raw) == 0;
}

// --- the free chain ---------------------------------------------------------

bool RecordFile::Grow(int32_t c, RecordHeader& h) {
  int32_t old = RecordCount();
  // The check keeps the new count, and the count + 1 that Allocate may use, within 32 bits.
  if (c <= 0 || static_cast<int64_t>(old) + c + 1 > INT32_MAX) {
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  std::vector<uint8_t> buf(static_cast<std::size_t>(c) * recordSize_, 0);
  for (int32_t i = 0; i < c; ++i) {
    // The new records are chained in order, and the last one points at the old head. With 10 old
    // records and c = 3, record 11 links to 12, 12 to 13, and 13 to the former head.
    int32_t next = i + 1 < c ? old + i + 2 : h.freeHead;
    FormatLink(LinkPrefix{kFreeMark, 0, next}, buf.data() + static_cast<std::size_t>(i) * recordSize_);
  }
  int64_t before = 0;
  if (int rc = file_->Size(before); rc != 0) {
    RecordIoFailure(rc);
    return false;
  }
  if (WriteBytes(static_cast<int64_t>(dataStart_) + static_cast<int64_t>(old) * recordSize_, buf) != 0) {
    // A growth that did not go in whole (a full disk) is undone: the
    // records it did write would lie outside the free chain.
    if (int rc = file_->Truncate(before); rc != 0) {
      RecordIoFailure(rc);
      LogLine("File " + path_ + " could not be cut back after a failed growth; a repair reclaims its end");
    }
    MarkCountStale();
    return false;
  }
  // Under a hold the header write is deferred to Release or Commit, but count_ is already raised
  // so the new records are addressable.
  count_ = old + c;
  h.freeHead = old + 1;
  // The new records are free in the file, named by its header: a failed
  // flush is counted, and the growth stands (the caller's undo would take
  // them out of the free chain).
  const bool ok = WriteHeader(h);
  SyncNow();
  return ok;
}

// Allocate takes the head of the free chain. A head that is out of range or in use is refused and
// the chain dropped. When the chain is empty, or empties by this take, it grows first, so a
// successful call always leaves a nonempty chain. A record taken after growth is the new head, and
// the head moves to result + 1, which relies on Grow chaining old + 1 to old + 2.
int32_t RecordFile::Allocate() {
  LockGuard lock(*this);
  if (!lock) return 0;
  // Records freed earlier under this hold go onto the file's chain first,
  // so that the header written below names only records free in the file.
  if (holdDepth_ > 0 && headerDirty_ && !Commit()) return 0;
  RecordHeader h;
  if (!ReadHeader(h)) return 0;
  int32_t result = 0;
  if (h.freeHead != 0) {
    if (h.freeHead < 1 || h.freeHead > RecordCount()) {
      // A head outside the file: drop the chain and append fresh records.
      RecordIoFailure(kErrBadRecord);
      LogLine("Free chain of " + path_ + " names record " + std::to_string(h.freeHead) +
              " outside the file");
      h.freeHead = 0;
    } else {
      LinkPrefix l;
      if (!ReadLink(h.freeHead, l)) return 0;
      if (l.status != kFreeMark) {
        // The head names a record in use: never hand it out.
        RecordIoFailure(kErrBadRecord);
        LogLine("Free chain of " + path_ + " names record " + std::to_string(h.freeHead) +
                " which is in use");
        h.freeHead = 0;
      } else {
        result = h.freeHead;
        h.freeHead = l.next;
      }
    }
    if (!WriteHeader(h)) return 0;
  }
  if (h.freeHead == 0 && !Grow(kGrowthCount, h)) {
    // The record taken goes back on the chain: a failure never leaves a
    // free record outside it.
    if (result != 0) {
      h.freeHead = result;
      WriteHeader(h);
    }
    return 0;
  }
  if (result == 0) {
    result = h.freeHead;
    h.freeHead = result + 1;
    if (!WriteHeader(h)) return 0;
  }
  // Any I/O error recorded during the call makes it return 0, even if a record number was found.
  if (LastIoError() != 0) return 0;
  // The chain leaves the record in the file before the record is written in
  // use: a crash in between loses the record until a repair, but never
  // leaves the chain holding a record in use.
  if (!Commit()) return 0;
  return result;
}

// Gives the number Allocate would hand out next, without checking that the head is valid or in
// range.
int32_t RecordFile::NextToAllocate() {
  RecordHeader h;
  if (!ReadHeader(h)) return 0;
  int32_t r = h.freeHead != 0 ? h.freeHead : RecordCount() + 1;
  return LastIoError() != 0 ? 0 : r;
}

// A record already marked free is ignored, so freeing it twice cannot loop the chain. It becomes
// the new head; under a hold the header waits, and Allocate commits it before reading.
void RecordFile::Free(int32_t n) {
  LockGuard lock(*this);
  if (!lock) return;
  LinkPrefix l;
  if (!ReadLink(n, l) || l.status == kFreeMark) return;
  RecordHeader h;
  if (!ReadHeader(h)) return;
  if (!WriteLink(n, LinkPrefix{kFreeMark, 0, h.freeHead})) return;
  h.freeHead = n;
  WriteHeader(h);
}

// The file is walked from the last record down, so the rebuilt chain runs in ascending order: with
// records 2, 5 and 7 free, the head is 2, then 5, then 7, then 0. A record whose link cannot be
// written is left out of the chain.
bool RecordFile::RebuildFreeChain(Progress* progress) {
  LockGuard lock(*this, 15);
  if (!lock) return false;
  if (progress) progress->BeginStep("Building Free List");
  RecordHeader h;
  if (!ReadHeader(h)) return false;
  h.freeHead = 0;
  if (!WriteHeader(h)) return false;
  for (int32_t n = RecordCount(); n >= 1; --n) {
    LinkPrefix l;
    if (ReadLink(n, l) && l.status == kFreeMark) {
      l.next = h.freeHead;
      if (WriteLink(n, l)) h.freeHead = n;
    }
    if (progress) progress->Advance();
  }
  return WriteHeader(h);
}

}  // namespace lark::kz
