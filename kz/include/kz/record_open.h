// Opening a record file by its host path, the names found without regard
// to case: an existing file only, or one created when it does not exist.
#pragma once

#include <cstdint>
#include <string>

#include "kz/record_file.h"

namespace lark::kz {

// Opens the existing file at `host` as `options` expect; a missing file is
// the I/O failure 2 (not found).
bool OpenExistingRecordFile(RecordFile& f, const std::string& host, const OpenOptions& options);

// Opens the file at `host` with the given format, creating it without
// records only when it does not exist: an existing file that fails to open
// or fails its check stays exactly as it is. A missing folder is the I/O
// failure 3; a file another process created meanwhile is opened.
bool OpenOrCreateRecordFile(RecordFile& f, const std::string& host, uint16_t recordSize, int32_t userHeader);

// Creates the file at `host` (its folder found without regard to case)
// with `records` free records, only when it does not exist, and opens it as
// `reopen` says. A missing folder is the I/O failure 3; an existing file
// makes the create fail and stays as it is.
bool CreateNewRecordFile(RecordFile& f, const std::string& host, uint16_t recordSize, int32_t userHeader,
                         int32_t records, const OpenOptions& reopen = {});

}  // namespace lark::kz
