// The download: a library file sent in place or as a copy, after its
// password when it has one. Whatever its extension, it goes out as an
// attachment the browser must not sniff, so that no file a visitor put in
// the library ever renders as a page of the site.
#include <algorithm>

#include "filelib/copy_unique.h"
#include "filelib/pages.h"
#include "filelib/password_tries.h"
#include "kzbind/engine_calls.h"
#include "lark/file_name_rule.h"
#include "lark/kz_dos_path.h"

namespace lark::filelib {
namespace {

constexpr std::size_t kNameMax = 8;
constexpr std::size_t kExtensionMax = 3;
// The longest output path the server takes back.
constexpr std::size_t kOutPathMax = LARK_PATH_BUF - 1;

// The output path without the extension of its final component, with
// `extension` ("." and it) when there is one.
std::string WithExtension(std::string_view path, std::string_view extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  std::string out(path.substr(0, dot != std::string_view::npos && dot >= start ? dot : path.size()));
  if (!extension.empty()) out += "." + std::string(extension);
  return out;
}

// A posted password is checked only while its address has not failed too
// often; a wrong one counts against the address.
bool PasswordAllows(const FileRequest& r, const DirRecord& rec) {
  const FilePassword stored = StoredPassword(rec);
  if (IsNoPassword(stored)) return true;
  if (!r.form || !PasswordMayBeChecked(r.sd)) return false;
  if (HashFilePassword(r.Field("PASSWORD")) == stored) return true;
  PasswordFailed(r.sd);
  return false;
}

int32_t PasswordPage(const FileRequest& r, const std::string& dir, const DirRecord& rec, int32_t record) {
  FilePageContext c(r.session, r.services, PageMode::kDownload);
  c.templateName = "password";
  c.currentDir = dir;
  c.dirOpen = true;
  c.file = rec;
  c.hasFile = true;
  c.record = record;
  return RunFileTemplate(r, c);
}

// Marks the reply as a download of `fileName`. A stored name is plain; any
// byte that could end the quoted value or the line is replaced all the same.
void MarkAsDownload(const FileRequest& r, std::string_view fileName) {
  if (!r.services.addHeaderLine) return;
  std::string line = "Content-Disposition: attachment; filename=\"";
  for (const char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    line += u < 0x20 || u >= 0x7F || c == '"' || c == '\\' ? '_' : c;
  }
  line += '"';
  r.services.addHeaderLine(r.sd->Cid, line.c_str());
  r.services.addHeaderLine(r.sd->Cid, "X-Content-Type-Options: nosniff");
}

}  // namespace

int32_t SendLibraryFile(const FileRequest& r, std::string_view directory, std::string_view name,
                        std::string_view extension) {
  const std::string dir = UpperText(directory);
  if (!CheckDirAccess(r.services, r.sd, dir, AccessMode::kRead)) return 401;
  std::string base(name);
  std::erase(base, '/');
  if (base.size() > kNameMax || extension.size() > kExtensionMax || !OpenExactDir(r.session, dir, false)) return 404;
  const std::string fullName = UpperText(extension.empty() ? base : base + "." + std::string(extension));
  DirRecord rec{};
  int32_t record = 0;
  kzbind::Dsearch(r.session, fullName, rec.data(), &record);
  // The stored name is what the file system sees: plain, or nothing opens.
  if (record == 0 || !IsPlainFileName(FileName(rec))) return 404;
  if (!PasswordAllows(r, rec)) return PasswordPage(r, dir, rec, record);

  const std::string dosFile = kz::NormaliseDirName(kzbind::FilePath(r.session, rec.data())) + FileName(rec);
  const std::optional<std::string> host = kz::DosPathToHost(dosFile, r.session.dataDir);
  int32_t result = 404;
  if (r.session.dirHeader && r.session.dirHeader[KZ_DIRHDR_DOWNLOAD_COPY] != 0) {
    if (host && SdAbort(r.sd) == 0) {
      const std::size_t dot = fullName.rfind('.');
      std::string target = WithExtension(r.outPath, dot == std::string::npos ? "" : fullName.substr(dot + 1));
      // A stepped name keeps the length, so the copy's path fits whenever
      // the first name does.
      if (target.size() <= kOutPathMax && CopyFileUnique(*host, target, false)) {
        r.outPath = target;
        if (r.services.killSent) r.services.killSent(r.sd->Cid);
        result = 1;
      }
    }
  } else if (host && host->size() <= kOutPathMax) {
    r.outPath = *host;
    result = 1;
  }
  // The count rises also when the copy failed, as the board counts it.
  kzbind::UpdateFileCount(r.session, rec.data(), record);
  if (result == 1) MarkAsDownload(r, FileName(rec));
  SdSetNoTemplate(r.sd, 1);
  return result;
}

}  // namespace lark::filelib
