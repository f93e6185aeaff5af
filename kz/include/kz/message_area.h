// Message areas on a client handle: opening and closing an area's files,
// the area header copy (`Subtype`) in the handle's public block, the area
// hold, finding headers through the two hash indexes (by message number and
// by message id) with their caches, inserting and removing headers, the
// message id, marking a message logged, and `ChangeSub`.
//
// Functions that take a handle run inside a call scope of their own
// (call_scope.h); calling one from inside another nests. Functions marked
// "caller's scope" expect the engine lock to be held already.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "kz/area_format.h"
#include "kz/handle.h"

namespace lark::kz {

using HeaderSpan = std::span<uint8_t, kMsgHeaderSize>;
using ConstHeaderSpan = std::span<const uint8_t, kMsgHeaderSize>;

inline constexpr int32_t kByNumber = 1;
inline constexpr int32_t kById = 2;
inline constexpr int32_t kAreaHoldHint = 15;
// Chain walks of the hash indexes take at most this many records.
inline constexpr int32_t kChainWalkLimit = 1024;
inline constexpr int32_t kIdRenumberLimit = 500;
inline constexpr int32_t kNumberRenumberSlack = 10;

// True when `name` may become part of a file name of an area or directory:
// 1 to 8 characters, none of the file-name rule's forbidden characters
// (lower case allowed), not "." or "..".
bool IsUsableAreaName(std::string_view name) noexcept;

// Opens what is asked of the area found by `name` in area list 1 (exact,
// prefix, substring). The list record must be in use and carry its entry's
// name, its name must be usable and its data path translatable; otherwise
// the answer is false before any file is touched. With headers: closes the
// handle's area, sets the area name, and looks at the area's repair marker
// (repair_marker.h): while a repair runs, or while the marker cannot be
// read, taken or removed, the open is refused (an I/O failure of the
// call); when a repair was cut short the area is repaired first, once (a
// log line says so; refused as while one runs when it cannot be repaired
// now). Then it opens NAME.HDR (256/8332, never created), reads the area
// header and refreshes the area's RAM entry from it. Texts: NAME.MSG
// (256/140). Members: NAME.WMB (NAME.MBR for "MAIL"), created (128, user
// header 129, no records) only when it does not exist.
bool OpenSub(Handle& h, std::string_view name, bool headers, bool texts, bool members);
// OpenSub as a repair reopens its area: one whose repair was cut short is
// refused, never repaired, so that no repair leads into another.
bool OpenSubWithoutRepair(Handle& h, std::string_view name, bool headers, bool texts, bool members);
// Releases the area's holds and locks (writing dirty index tables and a
// dirty area header), frees the caches, closes the files and empties the
// area name.
void CloseSub(Handle& h);
// The handle's `Subtype` copy (128 bytes in the public block).
uint8_t* SubtypePtr(Handle& h);

// The header record of the message with number (type 1) or id (type 2)
// `key`, copying the header into `out`; 0 when absent, for any other type
// and for key 0 (with no read). The hint record, then the cache slot, then
// the bucket chain are tried; a free record is never answered.
int32_t FindHeader(Handle& h, HeaderSpan out, int32_t type, int32_t key, int32_t hint);
// Sets byte 197 of the header with number `key` (type 1) or id (any other
// type) to 1 under the area hold.
void SetLogged(Handle& h, int32_t key, int32_t type);
// Writes the handle's area header (keeping the counters the file holds when
// called outside a hold) and copies its fields into the area's list record
// and RAM entry under the lock of SUBBOARD.KZ2.
void ChangeSub(Handle& h);

// --- for posting, killing and repair (caller's scope) ----------------------

// The area hold: a header hold of NAME.HDR (hint 15); the outermost hold
// rereads the area header into the handle (byte 80 recomputed) and clears
// its dirty mark. The outermost release writes the RAM index tables when
// changed, then a dirty area header, then releases.
bool HoldArea(Handle& h);
void ReleaseArea(Handle& h);
class AreaHold {
 public:
  explicit AreaHold(Handle& h) : h_(h), ok_(HoldArea(h)) {}
  ~AreaHold() {
    if (ok_) ReleaseArea(h_);
  }
  AreaHold(const AreaHold&) = delete;
  AreaHold& operator=(const AreaHold&) = delete;
  explicit operator bool() const noexcept { return ok_; }

 private:
  Handle& h_;
  bool ok_;
};

// Reads the area header into the handle (byte 80 recomputed).
bool ReadSubtype(Handle& h);
// The handle's area header changed: written at once (128 bytes at offset
// 12) outside a lock of NAME.HDR, only marked dirty inside one.
void SubtypeChanged(Handle& h);

// Inserts `header` into both indexes at `record` (a newly allocated record,
// status 0, when 0). A number that collides is raised by 1 while it is at
// most count + 10; an id that collides is lowered by 1, at most 500 times
// and never to 0; a key at the 32-bit limit fails. The header buffer
// receives the number, id and links stored. All or nothing: on failure the
// header leaves index 0 again, a record allocated here is freed, and the
// answer is 0. Otherwise the header record. Outside a repair the header is
// in the file before a bucket or a chain link names it.
int32_t InsertHeader(Handle& h, HeaderSpan header, int32_t record);
// Unlinks the header from the chains of both indexes, then frees `record`.
// False (and the record kept) when a chain could not be walked; a key not
// found in its chain is no failure. Outside a repair each step is in the
// file before the next (Commit), so on return the record reads as free in
// the file and its text may be freed.
bool RemoveHeader(Handle& h, int32_t record, int32_t number, int32_t id);
// Stores a header in the caches (a header with id 0 only in the number cache).
void CacheHeader(Handle& h, int32_t record, int32_t number, int32_t id);

// The message id of a header's date and time with a random 0..127:
// (year - 1987) mod 32, month, day, hour, minute and random packed high to
// low into 5, 4, 5, 5, 6 and 7 bits (each masked to its width), then the
// absolute value as a signed 32-bit number.
int32_t ComputeMessageId(ConstHeaderSpan header, int random) noexcept;
// The same with the engine's random source.
int32_t NewMessageId(ConstHeaderSpan header);
// Under the area's hold: `id` when no header of the area has it, else the
// highest free id below it, at most kIdRenumberLimit below and never 0 (the
// search InsertHeader makes, without writing anything); 0 when all are
// taken. A chain that cannot be read gives the id it was asked about, so
// that InsertHeader meets the failure.
int32_t FreeMessageId(Handle& h, int32_t id);
// Tests: replaces the random source (an empty function restores it).
void SetMessageIdRandomForTests(std::function<int()> source);

// Repair: keeps both index tables in RAM while the area is held (bucket
// reads and writes go to them); the outermost release writes them back
// when changed and drops them. False outside a hold or on a read failure.
bool UseIndexTables(Handle& h);

// Bucket `b` of index `i`: from the RAM tables when present, else the file.
bool ReadBucket(Handle& h, int i, int32_t b, int32_t& value);
bool WriteBucket(Handle& h, int i, int32_t b, int32_t value);

}  // namespace lark::kz
