// The four list walks of "$LIST".
#include "filelib/list_walk.h"

#include <algorithm>

#include "kzbind/engine_calls.h"
#include "pluginlib/text_search.h"
#include "pluginlib/wildcard.h"

namespace lark::filelib {
namespace {

using kzbind::EngineSession;

bool Stopped(const FilePageContext& c, const SERVERDATA* sd) {
  // The walk stops when the server flags this request as aborted, or when the session has logged
  // any error since the context was built and errorsAtStart was taken.
  return (sd && SdAbort(sd) != 0) || c.session.Errors() != c.errorsAtStart;
}

// A page size of zero or less means no limit.
bool PageFull(const FilePageContext& c) { return c.pageSize > 0 && c.shown >= c.pageSize; }

// Reads record `n` of the open directory when it is one of its records
// and the walk has not met it yet.
bool ReadUnmet(FilePageContext& c, int32_t n, DirRecord& rec) {
  // Record numbers run from 1 to DirRecs; the met set lets each record be read once per walk, so a
  // cycle of tree or date links ends instead of looping.
  if (n < 1 || n > kzbind::DirRecs(c.session) || !c.met.insert(n).second) return false;
  const int32_t errors = c.session.Errors();
  kzbind::ReadDir(c.session, rec.data(), n);
  // A read counts as good only when it added no session error.
  return c.session.Errors() == errors;
}

void ShowFile(FilePageContext& c, const DirRecord& rec) {
  // The record becomes the one the template shows, and it counts toward the page size.
  c.file = rec;
  c.hasFile = true;
  ++c.shown;
}

// --- mode 0: directories --------------------------------------------------------

// An empty pattern matches no directory ("*" matches every one).
bool PatternMatches(const FilePageContext& c, std::string_view name) {
  return plugin::WildcardMatch(name, c.pattern, 1) != 0;
}

bool NextDirectory(FilePageContext& c, const SERVERDATA* sd, std::string_view args) {
  // Library words are parsed only on the first call; the current word then replaces the page's
  // pattern.
  if (c.words.count == 0) {
    kzbind::ParseLibraries(c.words, args, 1);
    if (c.words.count > 0) c.pattern = std::string(c.words.Word(c.words.current));
  }
  const int32_t count = kzbind::SubListCount(c.session, kDirectoryList);
  while (!(sd && SdAbort(sd) != 0)) {
    ++c.dirIndex;
    // Past the last directory, the next library word (if one remains) rescans from index 1;
    // otherwise the walk ends.
    if (c.dirIndex > count) {
      if (c.words.count > 0 && c.words.current < c.words.count) {
        ++c.words.current;
        c.pattern = std::string(c.words.Word(c.words.current));
        c.dirIndex = 0;
        continue;
      }
      break;
    }
    const std::string name = DirectoryEntryName(c, c.dirIndex);
    // Entries with no name, a name the pattern does not match, or access refused for the mode are
    // skipped.
    if (name.empty() || !PatternMatches(c, name) || !CheckDirAccess(c.services, sd, name, c.accessMode)) continue;
    kzbind::GetListIndexNo(c.session, c.dirIndex, kDirectoryList, c.listRec.data());
    c.currentDir = name;
    // The directory is only named here and nothing opens it, so dirOpen is cleared.
    c.dirOpen = false;
    return true;
  }
  // The words and index are reset so a later call starts a fresh pass that parses the words again.
  c.words.Clear();
  c.dirIndex = 0;
  return false;
}

// --- mode 1: the files of one directory -----------------------------------------

int CompareNoCase(std::string_view a, std::string_view b) {
  // Both names are upper-cased before comparing, so case is ignored; the result is folded to -1, 0
  // or 1.
  const std::string ua = UpperText(a), ub = UpperText(b);
  const int r = ua.compare(ub);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// From the root: right while the start name is greater, else push and go
// left, until a name equals the start name.
void BuildStack(FilePageContext& c) {
  // With no directory header there is no tree, so the stack stays empty.
  if (!c.session.dirHeader) return;
  DirRecord rec;
  int32_t n = kz_get_i32(c.session.dirHeader, KZ_DIRHDR_ROOT);
  // The descent stops at a null link, a record that is unreadable or already met, or a free
  // record.
  while (n != 0 && ReadUnmet(c, n, rec) && !IsFree(rec)) {
    const int cmp = CompareNoCase(c.startName, FileName(rec));
    if (cmp > 0) {
      n = kz_get_i32(rec.data(), kTreeRight);
      continue;
    }
    // A full stack or an exact match ends the descent. Example: start "M", root "K": M > K, so go
    // right; "P": M < P, push P and go left; "M": equal, push and stop. M is shown first, then P.
    if (!c.stack->Push(rec) || cmp == 0) break;
    n = kz_get_i32(rec.data(), kTreeLeft);
  }
}

// The record's right child and that child's chain of left children.
void PushRightChain(FilePageContext& c, const DirRecord& from) {
  DirRecord rec;
  int32_t n = kz_get_i32(from.data(), kTreeRight);
  while (n != 0 && ReadUnmet(c, n, rec) && !IsFree(rec) && c.stack->Push(rec)) n = kz_get_i32(rec.data(), kTreeLeft);
}

bool NextTreeFile(FilePageContext& c, const SERVERDATA* sd) {
  if (!c.stack) {
    const int32_t records = c.dirOpen ? kzbind::DirRecs(c.session) : 0;
    // Capacity is the record count plus one; ReadUnmet admits each record once, so pushes can
    // never exceed it. A negative count is taken as zero.
    c.stack = std::make_unique<DirStack>(static_cast<std::size_t>(std::max(records, 0)) + 1);
    if (c.dirOpen) BuildStack(c);
  }
  // pageSize is compared directly, so a page size of 0 shows nothing; FilesPage derives it from
  // the file count when none is given.
  if (c.stack->Empty() || Stopped(c, sd) || c.shown >= c.pageSize) return false;
  DirRecord rec;
  c.stack->Pop(rec);
  ShowFile(c, rec);
  // This is an in-order walk: after a record is shown, its right child and that child's left chain
  // are stacked, so names come out ascending from the start name.
  PushRightChain(c, rec);
  return true;
}

// --- mode 2: new files -----------------------------------------------------------

// Takes directory `index` (1-based) as the current one: it counts as open
// when its rule admits the access mode and it opens with descriptions.
bool TakeDirectory(FilePageContext& c, const SERVERDATA* sd, int32_t index) {
  c.dirIndex = index;
  // Record 0 makes NextNewFile begin at the directory header's list head.
  c.record = 0;
  c.dirDone = false;
  // Record numbers belong to one directory, so each directory starts with an empty met set.
  c.met.clear();
  c.dirOpen = false;
  const std::string name = DirectoryEntryName(c, index);
  if (name.empty()) return false;
  c.currentDir = name;
  c.dirOpen = CheckDirAccess(c.services, sd, name, c.accessMode) && OpenExactDir(c.session, name, true);
  return c.dirOpen;
}

bool OldEnough(const FilePageContext& c, const DirRecord& rec) {
  // True when today minus the file date exceeds days; NextNewFile stops the directory's walk at
  // the first such file.
  return kzbind::EngineDateDiff(c.today, FileDate(rec)) > c.days;
}

// The record read back as the last one shown by the page before.
void ResumeNewFiles(FilePageContext& c, const SERVERDATA* sd) {
  const int32_t count = kzbind::SubListCount(c.session, kDirectoryList);
  const int32_t index = c.dirIndex, record = c.record;
  // With no valid resume point, the index is clamped to 0..count and the walk starts at the next
  // directory. Example: index 5 with 3 directories becomes 3, which leaves nothing to walk.
  if (index < 1 || index > count || record < 1) {
    c.dirIndex = std::clamp(index, 0, count);
    c.record = 0;
    return;
  }
  DirRecord rec;
  // If the directory or the previous page's last record cannot be taken again, that directory
  // counts as done and the walk moves to the next one.
  if (!TakeDirectory(c, sd, index) || !ReadUnmet(c, record, rec) || IsFree(rec)) {
    c.dirDone = true;
    return;
  }
  // c.file keeps the last record shown so NextByDate can follow its link; it is not shown or
  // counted again.
  c.file = rec;
  c.record = record;
}

bool NextNewFile(FilePageContext& c, const SERVERDATA* sd) {
  if (c.firstCall) {
    c.firstCall = false;
    ResumeNewFiles(c, sd);
  }
  if (PageFull(c)) return false;
  const int32_t count = kzbind::SubListCount(c.session, kDirectoryList);
  while (!Stopped(c, sd)) {
    if (c.dirOpen && !c.dirDone) {
      // The first record comes from the header's list head; each later one comes from the date
      // link of the record before it.
      const int32_t next =
          c.record == 0 ? kz_get_i32(c.session.dirHeader, KZ_DIRHDR_LIST_HEAD) : NextByDate(c.file);
      DirRecord rec;
      if (next != 0 && ReadUnmet(c, next, rec) && !IsFree(rec) && !OldEnough(c, rec)) {
        c.record = next;
        ShowFile(c, rec);
        return true;
      }
      // A null link, a met or free record, or a file older than the limit ends this directory.
      c.dirDone = true;
    }
    // TakeDirectory's result is not checked: a directory that does not open leaves dirOpen false,
    // and the loop moves past it.
    if (c.dirIndex >= count) return false;
    TakeDirectory(c, sd, c.dirIndex + 1);
  }
  return false;
}

// --- mode 3: search --------------------------------------------------------------

bool WordAdmits(const FilePageContext& c, std::string_view name) {
  // With no library words every directory is admitted; otherwise the name must match the current
  // word.
  return c.words.count == 0 || plugin::WildcardMatch(name, c.words.Word(c.words.current), 1) != 0;
}

bool WordsLeft(const FilePageContext& c) {
  // Words are numbered from 1; a current word outside 1..count means all words have been used.
  return c.words.count == 0 || (c.words.current >= 1 && c.words.current <= c.words.count);
}

bool NextFoundFile(FilePageContext& c, const SERVERDATA* sd) {
  if (PageFull(c) || !WordsLeft(c)) return false;
  const int32_t count = kzbind::SubListCount(c.session, kDirectoryList);
  while (!Stopped(c, sd)) {
    if (c.dirOpen) {
      const int32_t records = kzbind::DirRecs(c.session);
      DirRecord rec;
      // Records are scanned in number order from c.record, which lets a page resume where the
      // previous one stopped.
      while (c.record < records) {
        ++c.record;
        // This read does not go through ReadUnmet, so met is not used; a read error is caught by
        // the Stopped check right after it.
        kzbind::ReadDir(c.session, rec.data(), c.record);
        if (Stopped(c, sd)) return false;
        if (!IsFree(rec) && MatchFile(c, rec)) {
          ShowFile(c, rec);
          return true;
        }
      }
      c.dirOpen = false;
    }
    if (c.dirIndex >= count) {
      // After the last directory, the next library word restarts at index 1; with no words, or
      // after the last word, the search ends.
      if (c.words.count == 0 || c.words.current >= c.words.count) return false;
      ++c.words.current;
      c.dirIndex = 0;
    }
    ++c.dirIndex;
    c.record = 0;
    const std::string name = DirectoryEntryName(c, c.dirIndex);
    if (name.empty() || !WordAdmits(c, name) || !CheckDirAccess(c.services, sd, name, c.accessMode)) continue;
    c.currentDir = name;
    // If the open fails, dirOpen stays false and the next loop turn moves to the following
    // directory.
    c.dirOpen = OpenExactDir(c.session, name, true);
  }
  return false;
}

}  // namespace

void DropDescription(FilePageContext& c) {
  // The list and index are cleared so the next file's description is loaded afresh.
  kzbind::InitLineList(c.description);
  c.descriptionLoaded = false;
  c.lineIndex = 0;
}

std::string DirectoryEntryName(FilePageContext& c, int32_t index) {
  // ramEntry is zeroed first so a failed lookup leaves no stale name; an index below 1 or a zero
  // record field gives an empty name.
  c.ramEntry.fill(0);
  if (index < 1) return {};
  kzbind::GetListRAMNo(c.session, index, kDirectoryRamList, c.ramEntry.data());
  if (kz_get_u16(c.ramEntry.data(), KZ_RAMENTRY_RECORD) == 0) return {};
  return ShortField(c.ramEntry.data(), KZ_RAMENTRY_NAME, KZ_RAMENTRY_NAME_FIELD);
}

bool MatchFile(FilePageContext& c, const DirRecord& rec) {
  // An empty key admits every file.
  if (c.key.empty()) return true;
  // The key is looked for in the name, the short description and both extra lines before the
  // engine searches the record's description.
  for (const std::string& text : {FileName(rec), ShortDescription(rec), ExtraLine(rec, 0), ExtraLine(rec, 1)})
    if (plugin::ContainsText(c.key, text)) return true;
  std::array<uint8_t, KZ_STRING_SIZE> pattern{};
  const std::string upper = UpperText(c.key);
  // The key goes to the engine upper-cased, as a length-prefixed string cut to fit a
  // KZ_STRING_SIZE buffer.
  SetShortField(pattern.data(), 0, pattern.size(), upper);
  return kzbind::SearchDescription(c.session, rec.data(), pattern.data()) != 0;
}

bool NextListItem(FilePageContext& c, const SERVERDATA* sd, std::string_view args) {
  switch (c.mode) {
    case PageMode::kDirectories:
      return NextDirectory(c, sd, args);
    case PageMode::kFiles:
      // In the file modes the previous file's description is dropped before the next file is
      // chosen.
      DropDescription(c);
      return NextTreeFile(c, sd);
    case PageMode::kNewFiles:
      DropDescription(c);
      return NextNewFile(c, sd);
    case PageMode::kSearch:
      DropDescription(c);
      return NextFoundFile(c, sd);
    // kDownload has no list and yields false.
    case PageMode::kDownload:
      break;
  }
  return false;
}

}  // namespace lark::filelib
