// Exclusive opens for the repairs and deletes, the file paths of areas
// and directories, and the list-tree look-up of the add and delete calls.
#include <memory>
#include <string>
#include <vector>

#include "kz/directory.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/io_state.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "kz/tree.h"
#include "maint_internal.h"
#include "platform/open_files.h"

namespace lark::kz::maint_detail {
namespace {


// True when a record file of a live handle other than `except` is the file
// `id` names.
bool OpenInProcess(const FileIdentity& id, const Handle* except) {
  for (Handle* h : Handle::Live()) {
    if (h == except) continue;
    AreaState& a = h->Area();
    DirState& d = h->Dir();
    for (const RecordFile* f : {&a.hdr, &a.msg, &a.mbr, &d.kz2, &d.edf}) {
      FileIdentity other;
      if (f->IsOpen() && f->Identity(other) && other == id) return true;
    }
  }
  return false;
}

// False, with a sharing violation recorded and logged, while another
// handle of this process (not `except`; none counts with `ownHandles`
// kAllowed) or another process has the file at `path` open: an idle open
// takes no lock, so the whole-file lock alone cannot see it.
bool NobodyElseHasOpen(const std::string& path, const Handle* except, OwnHandles ownHandles) {
  FileIdentity id;
  if (int rc = HostFileIdentity(path, id); rc != 0) {
    RecordIoFailure(rc);
    return false;
  }
  const bool inProcess = ownHandles == OwnHandles::kRefused && OpenInProcess(id, except);
  const char* holder = inProcess                               ? "another handle"
                       : platform::OtherProcessHasOpen(path) ? "another process"
                                                               : nullptr;
  if (!holder) return true;
  RecordIoFailure(kErrSharingViolation);
  LogLine("File " + path + " is open on " + holder + "; it cannot be opened exclusively");
  return false;
}

}  // namespace

std::optional<AreaPaths> AreaFilePaths(std::string_view name, std::string_view dataPath) {
  if (!IsUsableAreaName(name)) return std::nullopt;
  const BoardConfig& c = Shared().Config();
  const std::string base = std::string(dataPath) + std::string(name);
  auto hdr = c.DataToHost(base + ".HDR");
  auto msg = c.DataToHost(base + ".MSG");
  auto mbr = c.DataToHost(base + ".MBR");
  auto wmb = c.DataToHost(base + ".WMB");
  if (!hdr || !msg || !mbr || !wmb) return std::nullopt;
  return AreaPaths{*hdr, *msg, *mbr, *wmb};
}

std::optional<DirPaths> DirFilePaths(std::string_view name, std::string_view dataPath) {
  if (!IsUsableAreaName(name)) return std::nullopt;
  const BoardConfig& c = Shared().Config();
  const std::string base = std::string(dataPath) + std::string(name);
  auto kz2 = c.DataToHost(base + ".KZ2");
  auto edf = c.DataToHost(base + ".EDF");
  if (!kz2 || !edf) return std::nullopt;
  return DirPaths{*kz2, *edf};
}

bool OpenExclusive(RecordFile& f, const std::string& host, OpenOptions options,
                   const std::optional<CreateSpec>& create, OwnHandles ownHandles) {
  RequireEngineLock("OpenExclusive");
  f.Close();
  auto path = ResolveExisting(host);
  if (!path && create) {
    auto fresh = ResolveForCreate(host);
    if (!fresh) {
      RecordIoFailure(3);  // no such folder
      return false;
    }
    // Created only when absent; another process may create it meanwhile.
    f.Create(*fresh, create->recordSize, create->userHeader, create->records, CreateMode::kNew);
    f.Close();
    path = ResolveExisting(host);
  }
  if (!path) {
    RecordIoFailure(2);  // not found
    return false;
  }
  if (!NobodyElseHasOpen(*path, nullptr, ownHandles)) return false;
  options.exclusive = true;
  return f.Open(*path, options);
}

bool HoldExclusive(const std::string& host, const Handle& caller, std::vector<std::unique_ptr<IFile>>& held) {
  RequireEngineLock("HoldExclusive");
  auto path = ResolveExisting(host);
  if (!path || !HostFileExists(*path)) return true;
  if (!NobodyElseHasOpen(*path, &caller, OwnHandles::kRefused)) return false;
  int err = 0;
  std::unique_ptr<IFile> f = OpenHostFile(*path, OpenMode::kExisting, err);
  if (!f) {
    RecordIoFailure(err);
    return false;
  }
  if (int rc = f->TryLockWhole(); rc != 0) {
    RecordIoFailure(rc);
    return false;
  }
  held.push_back(std::move(f));
  return true;
}

int32_t FindListed(AreaList& list, std::string_view name, ListRecord& out) {
  RequireEngineLock("FindListed");
  out.fill(0);
  if (!list.IsLoaded() || name.empty()) return 0;
  ListRecord key{};
  ByteView(key).SetPStr(listrec::kName, listrec::kNameField, name.substr(0, 8));
  TreeSearchResult s =
      TreeSearch(list.File(), key, StringKeyCompare(listrec::kName, listrec::kNameField));
  if (s.code != kKeyEqual || s.record == 0 || key[listrec::kStatus] == kFreeMark) return 0;
  out = key;
  return s.record;
}

}  // namespace lark::kz::maint_detail
