// Opening a record file by host path, and creating it when absent.
#include "kz/record_open.h"

#include "kz/dos_path.h"
#include "kz/io_state.h"

namespace lark::kz {

bool OpenExistingRecordFile(RecordFile& f, const std::string& host, const OpenOptions& options) {
  auto path = ResolveExisting(host);
  if (!path) {
    RecordIoFailure(2);  // not found
    return false;
  }
  return f.Open(*path, options);
}

bool OpenOrCreateRecordFile(RecordFile& f, const std::string& host, uint16_t recordSize, int32_t userHeader) {
  OpenOptions o;
  o.recordSize = recordSize;
  o.dataStart = userHeader + static_cast<int32_t>(kFileHeaderSize);
  if (auto path = ResolveExisting(host)) return f.Open(*path, o);
  if (CreateNewRecordFile(f, host, recordSize, userHeader, 0, o)) return true;
  // Another process may have created it meanwhile: use theirs.
  if (auto path = ResolveExisting(host)) return f.Open(*path, o);
  return false;
}

bool CreateNewRecordFile(RecordFile& f, const std::string& host, uint16_t recordSize, int32_t userHeader,
                         int32_t records, const OpenOptions& reopen) {
  auto fresh = ResolveForCreate(host);
  if (!fresh) {
    RecordIoFailure(3);  // no such folder
    return false;
  }
  return f.Create(*fresh, recordSize, userHeader, records, CreateMode::kNew, reopen);
}

}  // namespace lark::kz
