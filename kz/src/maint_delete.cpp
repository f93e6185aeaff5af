// DeleteSubboard and DeleteDirectory: a list entry removed, and on request
// the files it names.
#include <unistd.h>

#include <string>

#include "kz/call_scope.h"
#include "kz/directory.h"
#include "kz/dos_path.h"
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
  if (k == ListKind::kAreas && h.AreaName() == listed) CloseSub(h);
  if (k == ListKind::kDirectories && DirName(h) == listed) CloseDir(h);
  if (!TreeDelete(list.File(), rec, StringKeyCompare(listrec::kName, listrec::kNameField))) return false;
  list.File().Free(r);
  // Only files of a name that can name a file, in a folder that translates.
  if (deleteFiles && k == ListKind::kAreas) {
    if (auto paths = maint_detail::AreaFilePaths(listed, dataPath))
      for (const std::string* host : {&paths->hdr, &paths->msg, &paths->mbr, &paths->wmb}) DeleteHostFile(*host);
  }
  if (deleteFiles && k == ListKind::kDirectories) {
    if (auto paths = maint_detail::DirFilePaths(listed, dataPath))
      for (const std::string* host : {&paths->kz2, &paths->edf}) DeleteHostFile(*host);
  }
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
