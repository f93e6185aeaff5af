// RepairLibrary: the directory's NAME.KZ2 and NAME.EDF reopened
// exclusively, the name tree and date list rebuilt from the records with
// plain, unique names, the free chains rebuilt and the description chains
// cut where they are damaged; the directory reopened shared.
#include <array>
#include <set>
#include <string>
#include <vector>

#include "dir_internal.h"
#include "kz/call_scope.h"
#include "kz/maintenance.h"
#include "kz/shared_state.h"
#include "lark/file_name_rule.h"
#include "maint_internal.h"
#include "repair_chain.h"

namespace lark::kz {
namespace {

using DirBytes = std::array<uint8_t, kDirRecordSize>;
static_assert(kDescRecordSize == kTextRecordSize, "descriptions are walked as text chains");

// Step 1: both files exclusively, with their format checks (records of
// another size would be rebuilt into garbage); NAME.EDF created when it
// does not exist, as a normal open with descriptions would.
bool OpenDirectoryExclusive(Handle& h, const maint_detail::DirPaths& paths) {
  DirState& d = h.Dir();
  OpenOptions kz2;
  kz2.recordSize = kDirRecordSize;
  kz2.dataStart = kDirDataStart;
  OpenOptions edf;
  edf.recordSize = kDescRecordSize;
  edf.dataStart = kDescDataStart;
  if (maint_detail::OpenExclusive(d.kz2, paths.kz2, kz2) &&
      maint_detail::OpenExclusive(d.edf, paths.edf, edf,
                                  maint_detail::CreateSpec{kDescRecordSize, kDescUserHeader, 0}))
    return true;
  d.kz2.Close();
  d.edf.Close();
  return false;
}

// Step 3: every description chain of a file record in use is cut at a
// link below 0, beyond NAME.EDF or back into the chain; a head outside
// the file becomes 0; a free record reached is in use again (count 0).
void CheckDescriptions(Handle& h, Progress& progress) {
  DirState& d = h.Dir();
  progress.BeginStep("Checking Descriptions");
  const int32_t files = d.kz2.RecordCount();
  const int32_t descs = d.edf.RecordCount();
  std::vector<int32_t> visitedBy(static_cast<std::size_t>(descs) + 1, 0);
  LockGuard kz2Lock(d.kz2, kDirLockHint);
  LockGuard edfLock(d.edf, kDirLockHint);
  DirBytes rec;
  for (int32_t k = 1; k <= files; ++k) {
    if (kz2Lock && edfLock && d.kz2.Read(k, rec) && rec[dirrec::kStatus] != kFreeMark) {
      ByteView v(rec);
      int32_t r = v.I32(dirrec::kDescription);
      if (r < 0 || r > descs) {
        v.SetI32(dirrec::kDescription, 0);
        d.kz2.Write(k, rec);
        r = 0;
      }
      repair_detail::WalkAndCutChain(d.edf, r, descs, k, visitedBy, [](int32_t) {});
    }
    progress.Advance();
  }
}

void RepairOpenDirectory(Handle& h, ProgressProc proc) {
  DirState& d = h.Dir();
  const int64_t files = d.kz2.RecordCount();
  const int64_t descs = d.edf.RecordCount();
  Progress progress(proc, 5 * files + descs);
  // Step 2: the records kept are those whose names pass the plain-name
  // check, and of two with one name the lower record (a duplicate left on
  // the date list could be unlinked in place of the other by a kill).
  std::set<std::string> seen;
  const NodeFilter filter = [&seen](ConstByteView rec) {
    std::string name(rec.PStr(dirrec::kName, dirrec::kNameField));
    return IsPlainFileName(name) && seen.insert(std::move(name)).second;
  };
  if (!RebuildTree(d.kz2, &dir_detail::NameCompare(), &dir_detail::DateCompare(), &filter, &progress))
    return;
  d.kz2.RebuildFreeChain(&progress);
  CheckDescriptions(h, progress);
  d.edf.RebuildFreeChain(&progress);
}

}  // namespace

bool RepairLibrary(Handle& h, ProgressProc proc) {
  if (InProgressCallback()) return false;
  CallScope scope(h);
  SharedState& st = Shared();
  const std::string name = DirName(h);
  CloseDir(h);
  if (name.empty() || !st.Loaded()) return false;
  ListRecord rec;
  if (st.Lists().FindListRecord(ListKind::kDirectories, name, rec) == 0) return false;
  ConstByteView v(rec);
  auto paths = maint_detail::DirFilePaths(v.PStr(listrec::kName, listrec::kNameField),
                                          v.PStr(listrec::kDataPath, listrec::kDataPathField));
  const bool exclusive = paths && OpenDirectoryExclusive(h, *paths);
  if (exclusive) RepairOpenDirectory(h, proc);
  // Step 4: closed, and opened again shared with descriptions.
  CloseDir(h);
  OpenDir(h, rec, true);
  return exclusive;
}

}  // namespace lark::kz
