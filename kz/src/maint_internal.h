// Private to the maintenance calls: the host paths of an area's or a
// directory's files, exclusive opens, and small list-record helpers.
// Caller's scope: the engine lock is held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kz/area_list.h"
#include "kz/file_backend.h"
#include "kz/handle.h"
#include "kz/record_file.h"

namespace lark::kz::maint_detail {

// Host paths (not resolved) of the files of area or directory `name` in the
// DOS folder `dataPath`; nullopt when the name cannot name a file or the
// path does not translate.
struct AreaPaths {
  std::string hdr, msg, mbr, wmb;
  // The member file OpenSub uses: NAME.MBR in "MAIL", NAME.WMB elsewhere.
  const std::string& Members(std::string_view area) const { return area == "MAIL" ? mbr : wmb; }
};
std::optional<AreaPaths> AreaFilePaths(std::string_view name, std::string_view dataPath);
struct DirPaths {
  std::string kz2, edf;
};
std::optional<DirPaths> DirFilePaths(std::string_view name, std::string_view dataPath);

// An existing file (found without regard to case) opened read-write and
// locked whole without waiting, with the format checks of `options`.
// Refused (counted as a sharing violation) while a record file of a live
// handle of this process is the same file (device and inode), or another
// process has it open (seen through /proc), since a lock cannot see an idle
// open. When `create` is given and the file does not
// exist, it is created first (`create` records of `recordSize`, user header
// `userHeader`), exactly as a normal open would create it.
struct CreateSpec {
  uint16_t recordSize = 0;
  int32_t userHeader = 0;
  int32_t records = 0;
};
// With kAllowed, other handles of this process may keep the file open:
// every call waits for the engine mutex, and a handle keeps no record of
// the file between its calls that it does not check again (for the
// engine's own repair after an unclean stop).
enum class OwnHandles { kRefused, kAllowed };
bool OpenExclusive(RecordFile& f, const std::string& host, OpenOptions options,
                   const std::optional<CreateSpec>& create = std::nullopt,
                   OwnHandles ownHandles = OwnHandles::kRefused);

// The delete's form of the same exclusive open: the existing file of `host`
// (found without regard to case) opened and locked whole without waiting,
// refused while another handle (not `caller`, whose own open the delete
// closes) or process has it open, and kept in `held` until the caller lets
// it go. No format is checked, so a damaged file can
// be deleted. A file that does not exist needs no hold: true. False (the
// failure recorded) when the file cannot be had.
bool HoldExclusive(const std::string& host, const Handle& caller, std::vector<std::unique_ptr<IFile>>& held);

// The list's tree record of `name` (first 8 characters, exact), or 0; the
// record is copied into `out`.
int32_t FindListed(AreaList& list, std::string_view name, ListRecord& out);

}  // namespace lark::kz::maint_detail
