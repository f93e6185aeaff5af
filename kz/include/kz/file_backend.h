// The file layer under the record files and the plain files: reads and
// writes at absolute positions, sizes, flushing, the header byte-range lock
// and the whole-file lock of exclusive opens, answering the error codes of
// io_state.h. A process-wide wrapper hook lets tests put a fault-injecting
// file in front of any file the engine opens.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace lark::kz {

// Device and inode of an open file: two opens of one file compare equal.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class IFile {
 public:
  virtual ~IFile() = default;
  // 0, or an error code; a short read answers kErrReadPastEnd, a short write
  // kErrShortWrite.
  virtual int ReadAt(int64_t pos, std::span<uint8_t> out) = 0;
  virtual int WriteAt(int64_t pos, std::span<const uint8_t> data) = 0;
  virtual int Size(int64_t& size) = 0;
  // Cuts the file to `size` bytes.
  virtual int Truncate(int64_t size) = 0;
  virtual int Sync() = 0;
  // One attempt at bytes 0..11 (no waiting); kErrLockViolation when another
  // holder has them.
  virtual int TryLockHeader() = 0;
  virtual int UnlockHeader() = 0;
  // One attempt at a write lock on the whole file (exclusive opens).
  virtual int TryLockWhole() = 0;
  virtual int ModifiedTime(timespec& t) = 0;
  virtual const std::string& Path() const = 0;
  // 0 and the file's identity, or an error code. By default from the
  // path, for wrappers that do not forward it.
  virtual int Identity(FileIdentity& id);
};

// A file that passes every call to another one. Wrappers (the test hook
// below) derive from it and override only the calls they watch or change.
class ForwardingFile : public IFile {
 public:
  explicit ForwardingFile(std::unique_ptr<IFile> inner) : inner_(std::move(inner)) {}
  int ReadAt(int64_t pos, std::span<uint8_t> out) override { return inner_->ReadAt(pos, out); }
  int WriteAt(int64_t pos, std::span<const uint8_t> data) override { return inner_->WriteAt(pos, data); }
  int Size(int64_t& size) override { return inner_->Size(size); }
  int Truncate(int64_t size) override { return inner_->Truncate(size); }
  int Sync() override { return inner_->Sync(); }
  int TryLockHeader() override { return inner_->TryLockHeader(); }
  int UnlockHeader() override { return inner_->UnlockHeader(); }
  int TryLockWhole() override { return inner_->TryLockWhole(); }
  int ModifiedTime(timespec& t) override { return inner_->ModifiedTime(t); }
  const std::string& Path() const override { return inner_->Path(); }
  int Identity(FileIdentity& id) override { return inner_->Identity(id); }

 protected:
  IFile& Inner() { return *inner_; }

 private:
  std::unique_ptr<IFile> inner_;
};

enum class OpenMode {
  kExisting,        // read-write, the file must exist
  kCreateTruncate,  // created, or emptied when it exists
  kCreateNew,       // created; fails with EEXIST's code when it exists
};

// The mode of every file the engine creates or empties by creation: the
// server's user and its group, nobody else (as the database files).
inline constexpr unsigned kDataFileMode = 0660;

// Opens a host path (close-on-exec). Null with `error` set on failure. A
// file opened by a create mode is left with exactly kDataFileMode.
std::unique_ptr<IFile> OpenHostFile(const std::string& hostPath, OpenMode mode, int& error);

// Tests only: every file opened from now on is handed to `wrap`, which
// answers the file the engine uses. An empty function removes the hook.
using FileWrapper = std::function<std::unique_ptr<IFile>(std::unique_ptr<IFile>)>;
void SetFileWrapperForTests(FileWrapper wrap);

// Reads and writes with the engine's retries: code 100 once more at once,
// code 5 paused and retried up to 120 times, code 33 paused once; every
// failed attempt counts 1 in the I/O error counter and the final failure
// records its code and counts 1 more. A read buffer is zeroed first; a
// negative position on a read is logged as "Error N on file NAME".
int ReadWithRetries(IFile& f, int64_t pos, std::span<uint8_t> out);
int WriteWithRetries(IFile& f, int64_t pos, std::span<const uint8_t> data);

// The error of the marker calls below for something that is not a
// regular file (their other errors are errno values).
inline constexpr int kNotRegularFile = -1;

// A small lock file (an area's marker, marker_file.h): opened read-write,
// created with kDataFileMode when missing, never through a symbolic link
// and only as a regular file; `created` tells which. An empty descriptor
// with `error` (an errno, or kNotRegularFile) set on failure.
platform::UniqueFd OpenLockFile(const std::string& hostPath, bool& created, int& error);
// The same file opened only to look at its lock: read-only, never
// created, never blocking. ENOENT in `error` when nothing is at the path.
platform::UniqueFd OpenLockFileToLook(const std::string& hostPath, int& error);
// What tells one state of a name from another: whether anything is there
// (not following a symbolic link), its identity and the time of its last
// change (of its bytes, its mode or its flags), in nanoseconds.
struct NameStamp {
  bool present = false;
  FileIdentity id;
  int64_t changeNs = 0;
  bool operator==(const NameStamp&) const = default;
};
NameStamp StampOfName(const std::string& hostPath);
// 0 and the identity of an open descriptor, or an error code.
int DescriptorIdentity(int fd, FileIdentity& id);

// File times by host path, to the nanosecond: 0 or an error code.
int GetFileTime(const std::string& hostPath, timespec& t);
int SetFileTime(const std::string& hostPath, const timespec& t);
bool HostFileExists(const std::string& hostPath);
// 0 and the identity of the file a host path names, or an error code.
int HostFileIdentity(const std::string& hostPath, FileIdentity& id);

}  // namespace lark::kz
