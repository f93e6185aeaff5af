// The table-open and record-lock registry over per-table lock files.
#include "table_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "errors.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"
#include "support/text.h"

namespace dbe::detail {

using lark::platform::LockKind;

// One share per folder and upper-cased table name. opens counts each session's opens, and
// exclusiveOpens counts the holding session's exclusive opens. held mirrors the lock this process
// holds on byte 0. records maps each locked rowid to the cursor that owns it.
struct TableShare {
  std::string key;
  lark::platform::UniqueFd fd;
  std::map<const Session*, int> opens;   // opens by session
  const Session* exclusive = nullptr;    // the session holding exclusive use
  int exclusiveOpens = 0;
  enum class Held : std::uint8_t { None, Read, Write } held = Held::None;  // byte 0
  std::unordered_map<std::int64_t, const void*> records;
};

namespace {

constexpr std::string_view kLockFolder = "tables.locks";

// gMu guards gShares and the fields of every share; each public function below takes it for its
// whole body.
std::mutex gMu;
std::map<std::string, std::unique_ptr<TableShare>> gShares;

// The byte that stands for a record: 1 + rowid for the usual identities,
// others folded into the upper half of the range.
std::int64_t RecordByte(std::int64_t rowid) {
  // Rowids from 0 to 2^61 - 1 map to byte 1 + rowid, so rowid 41 gives byte 42. Others go to kHalf
  // + 1 + (the unsigned value mod kHalf): rowid -1 becomes 2^64 - 1, which leaves 2^61 - 1, giving
  // byte 2^62.
  constexpr std::int64_t kHalf = std::int64_t{1} << 61;
  if (rowid >= 0 && rowid < kHalf) return 1 + rowid;
  auto u = static_cast<std::uint64_t>(rowid);
  return kHalf + 1 + static_cast<std::int64_t>(u % static_cast<std::uint64_t>(kHalf));
}

Status OpenLockFile(const std::string& folder, std::string_view upper, lark::platform::UniqueFd* out) {
  const std::string dir = folder + std::string(kLockFolder);
  // The folder, and below it the file, are chmod-ed after creation because the umask may have
  // cleared bits of the mode asked for. An existing folder is accepted as it is.
  if (::mkdir(dir.c_str(), 0770) == 0) {
    (void)::chmod(dir.c_str(), 0770);
  } else if (errno != EEXIST) {
    return SetError(kIoError, upper, {}, std::string("lock folder: ") + std::strerror(errno));
  }
  const std::string path = dir + "/" + std::string(upper) + ".lck";
  // The file is opened without O_CREAT first, and created with mode 0660 only when missing.
  // O_NOFOLLOW makes the open fail when the last path element is a symbolic link.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd >= 0) (void)::fchmod(fd, 0660);
  }
  if (fd < 0) return SetError(kIoError, upper, {}, std::string("lock file: ") + std::strerror(errno));
  out->reset(fd);
  return kOk;
}

// The share of a table, created (with its lock file) on first use. Under
// gMu.
Status GetShare(const std::string& folder, std::string_view table, TableShare** out) {
  // Upper-casing makes names that differ only in case share one entry and one lock file. When the
  // lock file cannot be opened, nothing is registered.
  const std::string upper = lark::UpperAscii(table);
  std::string key = folder + upper;
  auto it = gShares.find(key);
  if (it == gShares.end()) {
    auto share = std::make_unique<TableShare>();
    share->key = key;
    if (Status s = OpenLockFile(folder, upper, &share->fd); s != kOk) return s;
    it = gShares.emplace(key, std::move(share)).first;
  }
  *out = it->second.get();
  return kOk;
}

// Sets byte 0 to what the share's state needs. Under gMu.
bool SetTableByte(TableShare* s, TableShare::Held want) {
  // Returns true without locking when the wanted state is already held. The lock is a try, never a
  // wait, and on failure held stays as it was.
  if (s->held == want) return true;
  int rc;
  if (want == TableShare::Held::None) {
    rc = lark::platform::UnlockRange(s->fd.get(), 0, 1);
  } else {
    rc = lark::platform::TryLockRange(s->fd.get(), 0, 1,
                                      want == TableShare::Held::Write ? LockKind::Exclusive : LockKind::Shared);
  }
  if (rc != 0) return false;
  s->held = want;
  return true;
}

bool OthersOpen(const TableShare* s, const Session* session) {
  for (const auto& [who, n] : s->opens) {
    if (who != session && n > 0) return true;
  }
  return false;
}

// Drops a share nobody uses any more, closing its lock file. Under gMu.
void Tidy(TableShare* s) {
  // Erasing destroys the share, and its UniqueFd closes the lock file, so callers must not touch s
  // afterwards.
  if (!s->opens.empty() || s->exclusiveOpens > 0 || !s->records.empty()) return;
  gShares.erase(s->key);
}

}  // namespace

// refuse tidies first, so a share created only for a refused call is dropped again. An exclusive
// open takes a write lock on byte 0 unless this session already holds the table exclusively. A
// shared open takes a read lock only when byte 0 is not yet held by this process. Every success
// counts in opens, so an exclusive open counts there and in exclusiveOpens.
Status OpenShare(const std::string& folder, std::string_view table, const Session* session, OpenMode mode,
                 TableShare** out) {
  std::lock_guard lock(gMu);
  TableShare* s = nullptr;
  if (Status st = GetShare(folder, table, &s); st != kOk) return st;
  auto refuse = [&](std::string_view why) {
    Tidy(s);
    return SetError(kTableInUse, table, {}, why);
  };
  if (s->exclusive && s->exclusive != session) return refuse("held for exclusive use by another session");
  if (mode == OpenMode::Exclusive) {
    if (OthersOpen(s, session)) return refuse("open in another session");
    if (s->exclusive != session && !SetTableByte(s, TableShare::Held::Write)) {
      return refuse("open in another process");
    }
    s->exclusive = session;
    ++s->exclusiveOpens;
  } else if (s->held == TableShare::Held::None && !SetTableByte(s, TableShare::Held::Read)) {
    return refuse("held for exclusive use by another process");
  }
  ++s->opens[session];
  *out = s;
  return kOk;
}


// The mode must match the one given to OpenShare. Once the last exclusive open closes, byte 0
// drops to a read lock while opens remain, or is released. The share may be destroyed by Tidy.
void CloseShare(TableShare* s, const Session* session, OpenMode mode) {
  if (!s) return;
  std::lock_guard lock(gMu);
  auto it = s->opens.find(session);
  if (it != s->opens.end() && --it->second <= 0) s->opens.erase(it);
  if (mode == OpenMode::Exclusive && s->exclusiveOpens > 0 && --s->exclusiveOpens == 0) {
    s->exclusive = nullptr;
  }
  if (!s->exclusive) {
    // Downgrading or releasing never fails.
    SetTableByte(s, s->opens.empty() ? TableShare::Held::None : TableShare::Held::Read);
  }
  Tidy(s);
}

// The process map is checked before the file. Every cursor of the process locks through the same
// descriptor, so the file lock alone would not keep two of its cursors apart. A lock the same
// owner already holds succeeds without another file lock.
Status LockRecord(TableShare* s, std::int64_t rowid, const void* owner) {
  std::lock_guard lock(gMu);
  if (auto it = s->records.find(rowid); it != s->records.end()) {
    if (it->second == owner) return kOk;
    return SetError(kRecordLocked, {}, {}, "locked by another cursor of this process");
  }
  if (lark::platform::TryLockRange(s->fd.get(), RecordByte(rowid), 1, LockKind::Exclusive) != 0) {
    return SetError(kRecordLocked, {}, {}, "locked by another process");
  }
  s->records.emplace(rowid, owner);
  return kOk;
}

// Only the owning cursor releases a lock; a call for a record that is not locked, or locked by
// another owner, does nothing.
void UnlockRecord(TableShare* s, std::int64_t rowid, const void* owner) {
  std::lock_guard lock(gMu);
  auto it = s->records.find(rowid);
  if (it == s->records.end() || it->second != owner) return;
  lark::platform::UnlockRange(s->fd.get(), RecordByte(rowid), 1);
  s->records.erase(it);
}

bool HoldsRecord(TableShare* s, std::int64_t rowid, const void* owner) {
  std::lock_guard lock(gMu);
  auto it = s->records.find(rowid);
  return it != s->records.end() && it->second == owner;
}

// Counts shares across all folders.
std::size_t ShareCount() {
  std::lock_guard lock(gMu);
  return gShares.size();
}

}  // namespace dbe::detail
