// DeleteSubboard and DeleteDirectory: a list entry removed, and on request
// the files it names, while the files are had exclusively.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kz/call_scope.h"
#include "kz/directory.h"
#include "kz/dos_path.h"
#include "kz/file_backend.h"
#include "kz/maintenance.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "kz/tree.h"
#include "maint_internal.h"

namespace lark::kz {
namespace {

// Deletes a file when it exists; failures are ignored.
void DeleteHostFile(const std::string& host) {
  if (auto path = ResolveExisting(host); path && HostFileExists(*path)) ::unlink(path->c_str());
}

// The host paths of the files of a listed area or directory; empty when
// its name or folder names no file.
std::vector<std::string> EntryFiles(ListKind k, std::string_view name, std::string_view dataPath) {
  if (k == ListKind::kAreas) {
    if (auto p = maint_detail::AreaFilePaths(name, dataPath)) return {p->hdr, p->msg, p->mbr, p->wmb};
  } else if (auto p = maint_detail::DirFilePaths(name, dataPath)) {
    return {p->kz2, p->edf};
  }
  return {};
}

bool DeleteEntry(Handle& h, ListKind k, std::string_view name, bool deleteFiles) {
  if (InProgressCallback()) return false;
  CallScope scope(h);
  SharedState& st = Shared();
  if (!st.Loaded()) return false;
  AreaList& list = st.Lists().List(k);
  if (!list.IsLoaded()) return false;
  LockGuard listLock(list.File());
  if (!listLock) return false;
  ListRecord rec;
  const int32_t r = maint_detail::FindListed(list, name, rec);
  if (r == 0) return false;
  ConstByteView v(rec);
  const std::string listed(v.PStr(listrec::kName, listrec::kNameField));
  const std::string dataPath(v.PStr(listrec::kDataPath, listrec::kDataPathField));
  // The files are had as a repair has them, all or none, before anything
  // changes: another handle or a board node with one of them open refuses
  // the delete, so that no one goes on writing into removed files.
  const std::vector<std::string> files = EntryFiles(k, listed, dataPath);
  std::vector<std::unique_ptr<IFile>> held;
  for (const std::string& host : files)
    if (!maint_detail::HoldExclusive(host, h, held)) return false;
  if (k == ListKind::kAreas && h.AreaName() == listed) CloseSub(h);
  if (k == ListKind::kDirectories && DirName(h) == listed) CloseDir(h);
  if (!TreeDelete(list.File(), rec, StringKeyCompare(listrec::kName, listrec::kNameField))) return false;
  list.File().Free(r);
  // Only files of a name that can name a file, in a folder that translates;
  // removed while they are still held.
  if (deleteFiles)
    for (const std::string& host : files) DeleteHostFile(host);
  st.Lists().RemoveEntry(k, listed);
  return true;
}

}  // namespace

bool DeleteSubboard(Handle& h, std::string_view name, bool deleteFiles) {
  return DeleteEntry(h, ListKind::kAreas, name, deleteFiles);
}

bool DeleteDirectory(Handle& h, std::string_view name, bool deleteFiles) {
  return DeleteEntry(h, ListKind::kDirectories, name, deleteFiles);
}

}  // namespace lark::kz
