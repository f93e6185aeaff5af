// The open directory's files: look-up, host folder, new records.
#include "filelib/dir_files.h"

#include "kzbind/engine_calls.h"
#include "lark/kz_dos_path.h"
#include "platform/paths.h"

namespace lark::filelib {

bool FindListedFile(kzbind::EngineSession& s, std::string_view name, DirRecord& rec, int32_t* record) {
  int32_t n = 0;
  // Dsearch sets n to the found record's number, with 0 meaning none; rec holds whatever it wrote.
  kzbind::Dsearch(s, name, rec.data(), &n);
  // WritePassword needs the number to write the record back in place.
  if (record) *record = n;
  return n != 0;
}

std::optional<std::string> HostFolderOf(const kzbind::EngineSession& s, std::string dosFolder) {
  // Drops trailing backslashes but keeps a drive root: "C:\FILES\" becomes "C:\FILES", while "C:\"
  // stays because its backslash follows ':'.
  while (dosFolder.size() > 1 && dosFolder.back() == '\\' && dosFolder[dosFolder.size() - 2] != ':')
    dosFolder.pop_back();
  const std::optional<std::string> host = kz::DosPathToHost(dosFolder, s.dataDir);
  // Links are resolved, so MoveFile can compare two directories' folders and find one shared
  // place.
  return host ? platform::ResolveLinks(*host) : std::nullopt;
}

std::optional<std::string> DirFilesFolder(const kzbind::EngineSession& s) {
  // With no directory open there is no files path to read.
  if (!s.dirHeader) return std::nullopt;
  return HostFolderOf(s, ShortField(s.dirHeader, KZ_DIRHDR_FILES_PATH, KZ_DIRHDR_FILES_PATH_FIELD));
}

void EnterNewFile(kzbind::EngineSession& s, std::string_view name, std::string_view shortDesc,
                  const kzbind::LineList& lines, const FilePassword* password) {
  DirRecord rec{};
  SetShortField(rec.data(), KZ_DIRREC_NAME, KZ_DIRREC_NAME_FIELD, name);
  SetShortField(rec.data(), KZ_DIRREC_SHORT_DESC, KZ_DIRREC_SHORT_DESC_FIELD, shortDesc);
  // The entry is dated with the engine's today, stored as year, month and day bytes.
  const kzbind::EngineDate today = kzbind::EngineToday();
  rec[KZ_DIRREC_DATE] = today.year;
  rec[KZ_DIRREC_DATE + 1] = today.month;
  rec[KZ_DIRREC_DATE + 2] = today.day;
  if (password) SetPassword(rec, *password);
  // The record and its description lines go into the directory the session has open, so the caller
  // must open it first.
  kzbind::NewFile(s, rec.data(), lines);
}

}  // namespace lark::filelib
