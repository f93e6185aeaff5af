// The upload command and the check before an upload's body is spooled.
#include "filelib/upload.h"

#include <mutex>

#include "filelib/access.h"
#include "filelib/copy_unique.h"
#include "filelib/dir_files.h"
#include "filelib/file_password.h"
#include "filelib/upload_spool.h"
#include "kzbind/line_list.h"
#include "kzbind/return_page.h"
#include "kzbind/stored_change.h"
#include "lark/file_name_rule.h"
#include "lark/hostapi.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/session_no_wait.h"
#include "pluginlib/session_pool.h"
#include "support/global.h"
#include "support/settings.h"

namespace lark::filelib {
namespace {

// Handles a multipart upload in two steps around the spooling of its body. UploadMayBegin runs
// before the body is spooled: it checks Content-Length against the limit and whether the caller
// may write to the directory. UploadFile runs once a raw post is registered for the connection. It
// calls Upload, then ends the raw post, which empties the spool and extract files. Upload parses
// the spool into an extract file plus form fields and settles the directory and the file name.
// StoreUpload then copies the extract into the directory's folder under the copy lock and enters
// the record, and the reply is either a return page or the files page.
constexpr std::size_t kSettingMax = 10;
// The width at which the long description is wrapped into lines.
constexpr int kUploadTextWidth = 78;
// The folder of the site that the pages a return field names are taken from.
constexpr std::string_view kReturnFolder = "filelib";

// Uploads are open only when the setting starts with '1'; an empty or any other value leaves them
// to file admins alone.
bool UploadsOpen(const UploadSettings& s) { return !s.allowUploads.empty() && s.allowUploads[0] == '1'; }

// A Content-Length of digits only; -1 when missing or not a number.
int64_t ContentLength(int32_t cid) {
  char buf[HOSTAPI_TEXT_BUF] = {};
  if (!plugin::HostGetHeaderValue(cid, "Content-Length", buf)) return -1;
  std::string_view text(buf);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // At most 18 digits, so n * 10 + digit stays below the int64 maximum; a 19-digit length counts
  // as missing, and UploadMayBegin refuses it.
  if (text.empty() || text.size() > 18) return -1;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Gives MultipartParser a writer; its context is the extract file's descriptor.
bool WriteExtract(void* context, std::string_view bytes) {
  return WriteUploadBytes(*static_cast<int*>(context), bytes);
}

// Under the copy lock: the name must not be listed, the copy takes a free
// name (the stepped one is the name recorded, and must not be listed
// either), and the record goes in. The stored name, or nullopt with
// nothing entered or copied; `clean` turns false when the record went in
// while a write of the engine's files failed (the file stays entered).
std::optional<std::string> StoreUpload(kzbind::EngineSession& s, int32_t cid, const std::string& name,
                                       const std::string& directory, const UploadFields& f,
                                       const kzbind::LineList& lines, bool& clean) {
  const std::optional<std::string> folder = DirFilesFolder(s);
  if (!folder) return std::nullopt;
  // The lock is held across the listing check, the copy and the entry, so two uploads taking it
  // cannot both pass the check for one name.
  std::lock_guard guard(CopyLock());
  DirRecord found{};
  if (FindListedFile(s, name, found)) return std::nullopt;
  std::string target = platform::JoinPath(*folder, name);
  // The copy may step to a free name, such as DLL5.ZIP to DLLA.ZIP, and `target` then holds it.
  // With true as the last argument, an empty extract copies nothing.
  if (!CopyFileUniqueLocked(ExtractPath(cid), target, true)) return std::nullopt;
  const std::string stored(platform::FinalName(target));
  // A stepped name can be free on disk yet already listed, so the copy is removed rather than
  // entered under that name.
  if (stored != name && FindListedFile(s, stored, found)) {
    platform::RemoveFile(target);
    return std::nullopt;
  }
  const FilePassword password = HashFilePassword(f.password);
  // The watch starts before the entry, so StoredClean can report a failed write of the engine's
  // files made during it.
  const kzbind::ChangeWatch watch(s);
  EnterNewFile(s, stored, f.shortText, lines, f.password.empty() ? nullptr : &password);
  // Confirms that the record went in; otherwise the copy is removed so no unlisted file remains.
  if (!FindListedFile(s, stored, found)) {
    platform::RemoveFile(target);
    return std::nullopt;
  }
  clean = watch.StoredClean("An upload of " + stored + " to " + directory);
  return stored;
}

int32_t Upload(const FileRequest& r, int32_t cid, std::string_view pathDirectory, int32_t pageSize,
               std::string_view templateName) {
  // Also true when no raw post is registered for the connection, as well as when spooling went
  // over the limit or a write failed.
  if (RawPostFailed(cid)) return 404;
  const UploadSettings settings = ReadUploadSettings();
  if (!UploadsOpen(settings) && !IsFileAdmin(r.services, r.sd)) return 404;
  char contentType[HOSTAPI_TEXT_BUF] = {};
  if (!plugin::HostGetHeaderValue(cid, "Content-Type", contentType)) return 404;
  const std::optional<std::string> boundary = BoundaryOf(contentType);
  if (!boundary) return 404;
  UploadFields f;
  if (!ExtractUpload(cid, *boundary, f) || f.longTooLong) return 404;

  std::string directory = UpperText(pathDirectory.empty() ? std::string_view(settings.defaultDir) : pathDirectory);
  // A destination field within kListNameMax replaces the path's directory and is taken as sent,
  // without upper-casing.
  if (!f.destination.empty() && f.destination.size() <= kzbind::kListNameMax) directory = f.destination;
  // Write access is checked on the directory finally chosen, so a destination field must pass the
  // same check.
  if (directory.size() > kzbind::kListNameMax || !CheckDirAccess(r.services, r.sd, directory, AccessMode::kWrite) ||
      !OpenExactDir(r.session, directory, true))
    return 404;
  const std::string name = UpperText(f.filename);
  if (!IsPlainFileName(name)) return 404;
  kzbind::LineList lines;
  kzbind::InitLineList(lines);
  if (!kzbind::SplitTextToLines(lines, f.longText, kUploadTextWidth)) return 404;
  bool clean = true;
  const std::optional<std::string> stored = StoreUpload(r.session, cid, name, directory, f, lines, clean);
  if (!stored) return 404;
  // The file is stored and listed, but a write of the engine's files failed, and a distinct result
  // reports this.
  if (!clean) return kzbind::kStoredWithFailure;

  // The return page is used when the form forces it or when the uploader may not read the
  // directory, and so could not see its files page.
  if (!f.returnPage.empty() && (f.force || !CheckDirAccess(r.services, r.sd, directory, AccessMode::kRead))) {
    if (std::optional<std::string> page = kzbind::TakeSiteReturnPage(r.sd, kReturnFolder, f.returnPage)) {
      r.outPath = *page;
      return 200;
    }
  }
  // A page size of zero or less becomes 1.
  return FilesPage(r, directory, *stored, pageSize > 0 ? pageSize : 1, templateName);
}

}  // namespace

UploadSettings ReadUploadSettings() {
  UploadSettings s;
  s.allowUploads = settings::ReadText(HttpServIni(), settings::kAllowUploads).substr(0, kSettingMax);
  s.defaultDir = settings::ReadText(HttpServIni(), settings::kDefaultUploadDir).substr(0, kSettingMax);
  s.limit = settings::ReadInt(HttpServIni(), settings::kUploadLimit);
  // A limit of zero or less falls back to the server's default.
  if (s.limit <= 0) s.limit = std::stoll(settings::kUploadLimit.serverDefault);
  return s;
}

bool UploadMayBegin(const FileServices& services, const SERVERDATA* sd, int32_t cid, std::string_view pathDirectory,
                    int64_t* limit) {
  const UploadSettings settings = ReadUploadSettings();
  const int64_t length = ContentLength(cid);
  // Checked before anything else; a missing or malformed length (-1) is refused.
  if (length < 0 || length > settings.limit) return false;
  plugin::ScopedSessionSlot db(0);
  if (!db) return false;
  plugin::SessionNoWait noWait;
  if (!UploadsOpen(settings) && !IsFileAdmin(services, sd)) return false;
  // The destination field cannot be known before the body arrives, so Upload checks write access
  // again on the directory it finally uses.
  const std::string directory = pathDirectory.empty() ? settings.defaultDir : std::string(pathDirectory);
  if (!CheckDirAccess(services, sd, directory, AccessMode::kWrite)) return false;
  // `limit` may be null; it is set only on success.
  if (limit) *limit = settings.limit;
  return true;
}

bool ExtractUpload(int32_t cid, std::string_view boundary, UploadFields& fields) {
  platform::UniqueFd spool = platform::OpenRegularForReading(SpoolPath(cid));
  if (!spool) return false;
  platform::UniqueFd extract = CreateExtract(cid);
  if (!extract) return false;
  int fd = extract.get();
  MultipartParser parser(boundary, fields, &WriteExtract, &fd);
  std::string block(kSpoolBlock, '\0');
  for (;;) {
    const long n = platform::ReadSome(spool.get(), block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    // The parser may stop the reading early; Finish then decides the outcome.
    if (!parser.Feed(std::string_view(block.data(), static_cast<std::size_t>(n)))) break;
  }
  // The multipart body must be complete and must have produced a file part.
  return parser.Finish() == MultipartStatus::kComplete && parser.FileExtracted();
}

int32_t UploadFile(const FileRequest& r, int32_t cid, std::string_view pathDirectory, int32_t pageSize,
                   std::string_view templateName) {
  // An upload by GET has no raw form and touches no file.
  if (cid < 0 || !IsRawPost(cid)) return 404;
  const int32_t result = Upload(r, cid, pathDirectory, pageSize, templateName);
  // Runs whatever Upload returned, so the spool and extract files are emptied on every path past
  // the check above.
  EndRawPost(cid);
  return result;
}

}  // namespace lark::filelib
