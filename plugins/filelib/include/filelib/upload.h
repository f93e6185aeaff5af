// Uploads into the file library: the check made before a body is spooled,
// the upload command over the spooled multipart body, and the return page
// a form may name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filelib/multipart.h"
#include "filelib/pages.h"
#include "filelib/services.h"
#include "lark/serverdata.h"

namespace lark::filelib {

// The [KZBBS] settings of uploads, read at each upload.
struct UploadSettings {
  std::string allowUploads;  // "1..." lets every user upload
  std::string defaultDir;    // the directory when the path names none
  int64_t limit = 0;         // the body's largest size in bytes
};
UploadSettings ReadUploadSettings();

// On the server's thread, before anything is spooled (never waits: a
// database session taken without waiting, a busy time-out of 0): uploads
// open to this user, WRITE on the path's directory (or the default one),
// and a Content-Length within the limit. True, with *limit set, when the
// body may be spooled.
bool UploadMayBegin(const FileServices& services, const SERVERDATA* sd, int32_t cid, std::string_view pathDirectory,
                    int64_t* limit);

// The bytes of the first file part of cid's spool into its extract, and
// the form's fields. True when the body closed, the file part was closed
// by its delimiter and every byte was written.
bool ExtractUpload(int32_t cid, std::string_view boundary, UploadFields& fields);

// The upload command of connection `cid`: 200 with the page written (the
// files page from the stored name, or the return page: a page of the site
// in filelib/ of the document root, kzbind/return_page.h), else 404 with
// nothing entered, or 500 when the file was entered while a write of the
// engine's files failed (it stays entered; one line is logged). The spool
// and the extract are emptied whatever happens.
int32_t UploadFile(const FileRequest& r, int32_t cid, std::string_view pathDirectory, int32_t pageSize,
                   std::string_view templateName);

}  // namespace lark::filelib
