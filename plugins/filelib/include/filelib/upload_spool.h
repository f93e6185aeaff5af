// The files of an upload, one pair per connection index in the program
// folder: the spool "WM" cid ".DAT" holding the raw POST body and the
// extract "FM" cid ".DAT" holding the uploaded file's bytes. Both have mode
// 0600 and are emptied, never deleted. Beside the connection's POST form
// the plug-in keeps its raw mark: the body goes to the spool, not to the
// form decoder, and a lost or refused block marks the upload failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace lark::filelib {

inline constexpr unsigned kUploadFileMode = 0600;

std::string SpoolPath(int32_t cid);
std::string ExtractPath(int32_t cid);

// Creates cid's spool empty and marks the connection raw with the body
// limit `limit` (bytes); false, nothing marked, when the spool cannot be
// made.
bool BeginRawSpool(int32_t cid, int64_t limit);
// Appends a block (the spool opened for appending for each block). A block
// that does not go in whole, or one past the limit, marks the upload failed
// and is dropped, as is every block after it.
void AppendToSpool(int32_t cid, std::string_view block);
// The connection's body goes to the spool.
bool IsRawPost(int32_t cid);
// A block was lost or the limit passed.
bool RawPostFailed(int32_t cid);
// Empties both files and drops the raw mark; nothing happens to a
// connection that is not raw.
void EndRawPost(int32_t cid);

// Empties the files of every connection index an earlier run left (load).
void EmptyLeftUploadFiles();

// The extract, created empty for writing.
platform::UniqueFd CreateExtract(int32_t cid);

// Every write of the spool and the extract goes through this writer
// (tests inject a failure); null restores the platform's.
using UploadWriteFn = bool (*)(int fd, std::string_view bytes);
void SetUploadWriter(UploadWriteFn fn);
bool WriteUploadBytes(int fd, std::string_view bytes);

}  // namespace lark::filelib
