// Record files: a 12-byte header {u16 version 10, u16 record size, i32 data
// start, i32 first free record}, a user header up to the data start, and
// fixed-size records numbered from 1 with a chain of free records (byte 0 =
// 255, byte 1 = 0, bytes 2..5 the next free record). The board's nodes and
// the engine share the files; they coordinate only through a byte-range lock
// on the 12 header bytes, taken with nesting and retries. While the lock is
// held, records may pass through a write-back cache with read-ahead, which
// reaches the file at the outermost unlock (or earlier, on eviction).
//
// Every record number is checked against the record count before any
// position is computed: a number outside 1..count is a counted I/O failure
// with no file access. The record count is taken from the file's size at
// open, after every outermost lock and by RefreshCount(), and again at the
// first use after MarkCountStale().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kz/file_backend.h"
#include "kz/progress.h"

namespace lark::kz {

inline constexpr int32_t kGrowthCount = 32;
inline constexpr int kLockAttempts = 46;
inline constexpr int kLockPauseTicks = 9;
inline constexpr int kAccessRetries = 120;
inline constexpr uint8_t kFreeMark = 255;
inline constexpr std::size_t kLinkPrefixSize = 6;
inline constexpr std::size_t kFileHeaderSize = 12;

struct RecordHeader {
  uint16_t version = 10;
  uint16_t recordSize = 0;
  int32_t dataStart = 0;
  int32_t freeHead = 0;
};

// The first 6 bytes of a record.
struct LinkPrefix {
  uint8_t status = 0;
  uint8_t second = 0;
  int32_t next = 0;
};

// The tree header at file offset 12 of tree files.
struct TreeHeader {
  int32_t root = 0;
  int32_t listHead = 0;
  int32_t count = 0;
};

struct OpenOptions {
  // Expected format; 0 accepts what the file states. A file that states
  // another format counts as one that cannot be opened.
  uint16_t recordSize = 0;
  int32_t dataStart = 0;
  // Record sizes accepted when recordSize is 0.
  uint16_t minRecordSize = kLinkPrefixSize;
  uint16_t maxRecordSize = 65535;
  // Deny-all stand-in for repairs: a whole-file lock must be had.
  bool exclusive = false;
};

enum class CreateMode { kTruncate, kNew };

class RecordFile {
 public:
  RecordFile();
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens an existing file (host path) and checks its header: record size at
  // least 6, data start at least 12 and within the file, and the expected
  // format. False with the failure recorded (counted) otherwise.
  bool Open(const std::string& hostPath, const OpenOptions& options = {});
  // Creates the file (truncating it, or only when it does not exist), writes
  // the header {10, recordSize, 12 + userHeader, 0}, a zeroed user header and
  // `records` free records (negative = 32), then reopens it.
  bool Create(const std::string& hostPath, uint16_t recordSize, int32_t userHeaderSize,
              int32_t records, CreateMode mode, const OpenOptions& reopen = {});
  // Releases every hold (writing a dirty header) and lock, then closes.
  void Close();

  bool IsOpen() const noexcept { return file_ != nullptr; }
  bool IsExclusive() const noexcept { return exclusive_; }
  // The open file's device and inode; false when closed or on failure.
  bool Identity(FileIdentity& id) const;
  const std::string& Path() const noexcept { return path_; }
  uint16_t RecordSize() const noexcept { return recordSize_; }
  int32_t DataStart() const noexcept { return dataStart_; }
  // The record count; when marked stale, taken from the file's size first.
  int32_t RecordCount() const {
    if (countStale_) TakeCount();
    return count_;
  }
  // True when record `n` lies within the file. A stale count is a lower
  // bound (record files do not shrink), so the size is asked only for a
  // number beyond it.
  bool Contains(int32_t n) const {
    if (n < 1) return false;
    if (n > count_ && countStale_) TakeCount();
    return n <= count_;
  }
  // Takes the record count from the file's current size.
  bool RefreshCount() { return TakeCount(); }
  // The count is taken again at its next use: a call marks every open file
  // at its start, so the size is asked only of the files the call uses.
  void MarkCountStale() noexcept { countStale_ = file_ != nullptr; }

  // Under the lock, rewrites version 10, record size and data start.
  bool SetFormat(uint16_t recordSize, int32_t dataStart);

  // Byte-range lock of bytes 0..11 with nesting; the hint sizes the cache of
  // the outermost lock (0 = none).
  bool Lock(int32_t cacheHint = 0);
  void Unlock();
  int32_t LockDepth() const noexcept { return lockDepth_; }
  // Lock plus the header read into a copy at the outermost hold; header
  // writes while held only mark the copy dirty; the outermost release writes
  // it back.
  bool Hold(int32_t cacheHint = 0);
  void Release();
  int32_t HoldDepth() const noexcept { return holdDepth_; }

  bool ReadHeader(RecordHeader& h);
  bool WriteHeader(const RecordHeader& h);

  // Bytes of the user header (file offsets 12 .. data start - 1), direct.
  bool ReadUserHeader(int64_t offset, std::span<uint8_t> out);
  bool WriteUserHeader(int64_t offset, std::span<const uint8_t> data);

  // The tree header at offset 12: read once per outermost lock and trusted
  // until the unlock; written through to the file.
  bool ReadTreeHeader(TreeHeader& t);
  bool WriteTreeHeader(const TreeHeader& t);

  // Whole records (out and data hold RecordSize() bytes). The buffer of a
  // read is zeroed first, so a failed read never leaves older bytes.
  bool Read(int32_t n, std::span<uint8_t> out);
  bool Write(int32_t n, std::span<const uint8_t> data);
  bool ReadLink(int32_t n, LinkPrefix& link);
  bool WriteLink(int32_t n, const LinkPrefix& link);
  // A 32-bit field of a record (a tree or list link), read-modify-write
  // through the cache.
  bool ReadField32(int32_t n, std::size_t offset, int32_t& value);
  bool WriteField32(int32_t n, std::size_t offset, int32_t value);

  // A free record, growing the file by 32 when the chain runs out; 0 on
  // failure. A free head out of range or naming a record in use is counted
  // as a failure and dropped (the file grows instead), so a live record is
  // never handed out. The header that no longer names the record is in the
  // file (and synced when syncing is on) before the answer, also under a
  // hold: the chain never holds a record written in use, whenever a crash
  // comes.
  int32_t Allocate();
  // The record Allocate would answer next, without taking it; 0 on failure.
  int32_t NextToAllocate();
  // Puts record n at the head of the free chain (nothing when already free).
  // Its free mark reaches the file before any header naming it: a header
  // is written only after every dirty record before it.
  void Free(int32_t n);
  // Relinks every free record into an ascending chain ("Building Free List").
  bool RebuildFreeChain(Progress* progress);

  // The file's modification time (0 or an error code), and a flush of the
  // operating system's buffers when syncing is on: false when the flush
  // failed (counted as a failed write, WriteFailureCount).
  int ModifiedTime(timespec& t);
  bool SyncNow();
  // An ordering point: every dirty cached record, then a changed header
  // copy of a hold, written now and synced when syncing is on, so that all
  // of it reaches the file before anything written later. The lock, hold
  // and cache stay.
  bool Commit();

  // Flushes every dirty cache slot now (the cache stays).
  void FlushCache();
  // Tests: slots of the current cache, and their dirty count.
  int32_t CacheCapacity() const noexcept { return cacheCapacity_; }
  int32_t DirtySlots() const noexcept;

 private:
  struct Slot {
    int32_t record = 0;
    bool dirty = false;
  };

  bool Grow(int32_t c, RecordHeader& h);
  bool CheckRecord(int32_t n);
  int64_t Position(int32_t n) const noexcept;
  int ReadBytes(int64_t pos, std::span<uint8_t> out);
  int WriteBytes(int64_t pos, std::span<const uint8_t> data);
  bool TakeOsLock();
  void DropOsLock();
  void BuildCache(int32_t hint);
  void DropCache();
  int32_t FindSlot(int32_t record) const noexcept;
  void StoreSlot(int32_t record, const uint8_t* data, bool dirty);
  void FlushSlot(int32_t slot);
  uint8_t* SlotData(int32_t slot) noexcept;
  bool WriteHeaderNow(const RecordHeader& h);
  bool TakeCount() const;
  void Reset();

  std::unique_ptr<IFile> file_;
  std::string path_;
  bool exclusive_ = false;
  bool osLocked_ = false;
  uint16_t recordSize_ = 0;
  int32_t dataStart_ = 0;
  mutable int32_t count_ = 0;
  mutable bool countStale_ = false;
  int32_t lockDepth_ = 0;
  int32_t holdDepth_ = 0;
  RecordHeader headerCopy_;
  bool headerDirty_ = false;
  TreeHeader treeCopy_;
  bool treeCached_ = false;
  int32_t cacheCapacity_ = 0;
  int32_t cacheUsed_ = 0;
  int32_t nextVictim_ = 1;
  std::vector<Slot> slots_;  // 1-based: slots_[0] unused
  uint8_t* cacheData_ = nullptr;  // capacity x record size, counting allocator
};

// Scoped lock and hold: the level taken is always given back.
class LockGuard {
 public:
  explicit LockGuard(RecordFile& f, int32_t hint = 0) : f_(f), ok_(f.Lock(hint)) {}
  ~LockGuard() {
    if (ok_) f_.Unlock();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  explicit operator bool() const noexcept { return ok_; }

 private:
  RecordFile& f_;
  bool ok_;
};

class HoldGuard {
 public:
  explicit HoldGuard(RecordFile& f, int32_t hint = 0) : f_(f), ok_(f.Hold(hint)) {}
  ~HoldGuard() {
    if (ok_) f_.Release();
  }
  HoldGuard(const HoldGuard&) = delete;
  HoldGuard& operator=(const HoldGuard&) = delete;
  explicit operator bool() const noexcept { return ok_; }

 private:
  RecordFile& f_;
  bool ok_;
};

}  // namespace lark::kz
