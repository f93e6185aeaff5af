// The administrator's commands on a directory's files: clear or set a
// password (C, P), unlist (D), unlist and delete (K), move to another
// directory (M) and enter a record (any other letter).
#include <algorithm>
#include <optional>

#include "filelib/copy_unique.h"
#include "filelib/dir_files.h"
#include "filelib/pages.h"
#include "kzbind/engine_calls.h"
#include "kzbind/line_list.h"
#include "kzbind/stored_change.h"
#include "lark/file_name_rule.h"
#include "lark/kz_dos_path.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "pluginlib/charset.h"

namespace lark::filelib {
namespace {

constexpr int kAdminTextWidth = 78;

// What the administrator's form carries, upper-cased where the Part says.
struct AdminForm {
  std::string dir, newDir, file, desc, password;
  char command = 0;
  bool textGiven = false;
  kzbind::LineList lines;
};

bool FindFile(kzbind::EngineSession& s, std::string_view name, DirRecord& rec, int32_t* record = nullptr) {
  return FindListedFile(s, name, rec, record);
}

void WritePassword(kzbind::EngineSession& s, const std::string& file, const FilePassword& password) {
  DirRecord rec{};
  int32_t record = 0;
  // Written back right after it was read: the engine's WriteDir takes no
  // lock, so a download counted in between is lost, as on the board.
  if (!FindFile(s, file, rec, &record)) return;
  SetPassword(rec, password);
  kzbind::WriteDir(s, rec.data(), record);
}

void NewRecord(kzbind::EngineSession& s, const AdminForm& f) { EnterNewFile(s, f.file, f.desc, f.lines, nullptr); }

// The record as NEWDIR gets it: FILE's name, DESC when given, no
// description link of DIR's, and no alternate folder (its file now lives
// in NEWDIR's files path); a second extra line stays.
DirRecord MovedRecord(const DirRecord& found, const AdminForm& f) {
  DirRecord rec = found;
  SetShortField(rec.data(), KZ_DIRREC_NAME, KZ_DIRREC_NAME_FIELD, f.file);
  if (!f.desc.empty()) SetShortField(rec.data(), KZ_DIRREC_SHORT_DESC, KZ_DIRREC_SHORT_DESC_FIELD, f.desc);
  if (InAlternatePath(rec)) {
    rec[KZ_DIRREC_IN_ALT_PATH] = 0;
    std::fill(rec.begin() + KZ_DIRREC_EXTRA2, rec.begin() + KZ_DIRREC_EXTRA2 + KZ_DIRREC_EXTRA_FIELD, uint8_t{0});
  }
  kz_put_i32(rec.data(), KZ_DIRREC_DESCRIPTION, 0);
  return rec;
}

// M: FILE from DIR (open) to NEWDIR. Answers 0 when moved, else the status
// with nothing changed.
int32_t MoveFile(kzbind::EngineSession& s, const AdminForm& f) {
  if (f.newDir.empty() || f.newDir == f.dir || !IsKnownDirectory(s, f.newDir) || !IsPlainFileName(f.file)) return 404;
  DirRecord found{};
  if (!FindFile(s, f.file, found)) return 404;
  const std::string dosSource = kz::NormaliseDirName(kzbind::FilePath(s, found.data())) + f.file;
  const std::optional<std::string> source = kz::DosPathToHost(dosSource, s.dataDir);
  if (!source) return 404;
  const std::optional<std::string> sourceFolder = platform::ResolveLinks(platform::FolderOf(*source));
  // The description the administrator does not retype goes along; it is
  // read in DIR, whose description file the kill frees.
  kzbind::LineList kept;
  if (!f.textGiven && DescriptionHead(found) != 0) {
    kzbind::InitLineList(kept);
    kzbind::GetDescription(s, DescriptionHead(found), kept);
  }

  DirRecord other{};
  if (!OpenExactDir(s, f.newDir, true) || !s.dirHeader || FindFile(s, f.file, other)) return 404;
  const std::optional<std::string> targetFolder = DirFilesFolder(s);
  if (!sourceFolder || !targetFolder) return 404;
  const bool sameFolder = *sourceFolder == *targetFolder;
  std::string target = platform::JoinPath(*targetFolder, f.file);
  if (!sameFolder) {
    if (!CopyFileUnique(*source, target, false)) return 404;
    // Only a copy under FILE itself is what NEWDIR's entry names.
    if (platform::FinalName(target) != f.file) {
      platform::RemoveFile(target);
      return 404;
    }
  }
  kzbind::NewFile(s, MovedRecord(found, f).data(), f.textGiven ? f.lines : kept);
  if (!FindFile(s, f.file, other)) {
    if (!sameFolder) platform::RemoveFile(target);
    return 404;
  }
  // Listed in NEWDIR: now out of DIR, with its file unless both share it.
  if (!OpenExactDir(s, f.dir, true)) return 404;
  kzbind::KillFile(s, f.file, !sameFolder);
  return 0;
}

bool ReadAdminForm(const FileRequest& r, AdminForm& f) {
  std::string text = r.Field("TEXT");
  f.desc = r.Field("DESC");
  const std::string translate = r.Field("TRANSLATE");
  if (!translate.empty() && (translate[0] == 'Y' || translate[0] == 'y')) {
    plugin::TranslateCharset(text.data(), plugin::kAnsiToDos);
    plugin::TranslateCharset(f.desc.data(), plugin::kAnsiToDos);
  }
  f.textGiven = !text.empty();
  kzbind::InitLineList(f.lines);
  // A text too long for a description is refused, not cut.
  if (!kzbind::SplitTextToLines(f.lines, text, kAdminTextWidth)) return false;
  f.dir = UpperText(r.Field("DIR"));
  f.newDir = UpperText(r.Field("NEWDIR"));
  f.file = UpperText(r.Field("FILE"));
  f.password = r.Field("PASSWORD");
  const std::string command = r.Field("COMMAND");
  f.command = command.empty() ? 0 : static_cast<char>(UpperText(command.substr(0, 1))[0]);
  return true;
}

}  // namespace

int32_t PostFileCommand(const FileRequest& r, std::string_view templateName, int32_t pageSize) {
  if (!IsFileAdmin(r.services, r.sd)) return 401;
  // A form that lost values stores nothing.
  if (r.form && r.form->Overflowed()) return 404;
  AdminForm f;
  if (!ReadAdminForm(r, f)) return 404;
  if (f.dir.empty() || f.dir.size() > kzbind::kListNameMax || !OpenExactDir(r.session, f.dir, true)) return 404;
  std::string shown = f.dir;
  // The engine's directory calls answer nothing: a call that met an I/O
  // failure may have changed what it was asked to.
  const kzbind::ChangeWatch watch(r.session);
  switch (f.command) {
    case 'C':
      WritePassword(r.session, f.file, FilePassword{0, 0, 0});
      break;
    case 'P':
      WritePassword(r.session, f.file, HashFilePassword(f.password));
      break;
    case 'D':
    case 'K':
      if (!IsPlainFileName(f.file)) return 404;
      kzbind::KillFile(r.session, f.file, f.command == 'K');
      break;
    case 'M':
      if (const int32_t refused = MoveFile(r.session, f); refused != 0) return refused;
      shown = f.newDir;
      break;
    default:
      if (!IsPlainFileName(f.file)) return 404;
      NewRecord(r.session, f);
      break;
  }
  if (!watch.StoredClean("The file library's command " + std::string(1, f.command ? f.command : ' ') + " on " +
                         f.file + " of " + f.dir))
    return kzbind::kStoredWithFailure;
  return FilesPage(r, shown, f.file, pageSize != 0 ? pageSize : 1, templateName);
}

}  // namespace lark::filelib
