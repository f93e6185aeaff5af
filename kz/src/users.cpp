// USER.KZ2 and ALIAS.KZ2: opening, and the user-or-alias look-up.
#include "kz/users.h"

#include <algorithm>
#include <vector>

#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/io_state.h"
#include "kz/le_view.h"
#include "kz/tree.h"
#include "platform/error_out.h"

namespace lark::kz {
namespace {

using platform::SetError;

std::string_view Cut(std::string_view name) { return name.substr(0, kPersonNameMax); }

// Names the folder that gives no host path, and its drive when the drive
// map lacks it (the usual cause: a data set started without its map).
std::string UnusableSystemFolder(const BoardConfig& config) {
  // Falls back to the board folder when no system folder is set. The drive hint is added only for
  // a folder starting with a letter and a colon, where the letter is valid but has no root in the
  // process drive map.
  const std::string folder = config.SystemDir().empty() ? config.BoardDir() : config.SystemDir();
  std::string text = "the system folder " + folder + " cannot be used";
  if (folder.size() >= 2 && folder[1] == ':' && DriveMap::LetterIndex(folder[0]) >= 0 &&
      !DriveMap::Process().Root(folder[0])) {
    text += ": drive " + folder.substr(0, 2) +
            " is not in the drive map ([KZBBS] Drives in HTTPSERV.INI, or the variable KZDRIVES)";
  }
  return text;
}

}  // namespace

// The view points into the lookup's own arrays, so it is valid only while that object lives.
// Returns an empty view when nothing was found.
std::string_view UserLookup::ResolvedName() const noexcept {
  if (kind == kFoundUser) return ConstByteView(user).PStr(userrec::kName, userrec::kNameField);
  if (kind == kFoundAlias) return ConstByteView(alias).PStr(aliasrec::kAlias, aliasrec::kNameField);
  return {};
}

// Reads the alias array whatever kind says; a zero-filled array gives an empty name.
std::string_view UserLookup::AliasOwner() const noexcept {
  return ConstByteView(alias).PStr(aliasrec::kOwner, aliasrec::kNameField);
}

// Closes first, so it can be called again. USER.KZ2 must already exist. ALIAS.KZ2 is opened, or
// created when absent. If the alias file fails, both files are closed again.
bool UserFiles::Open(const BoardConfig& config, std::string* error) {
  Close();
  auto userHost = config.SystemFileHost("USER.KZ2");
  auto aliasHost = config.SystemFileHost("ALIAS.KZ2");
  if (!userHost || !aliasHost) {
    RecordIoFailure(kErrBadRecord);
    SetError(error, UnusableSystemFolder(config));
    return false;
  }
  OpenOptions userOpts;
  userOpts.minRecordSize = kUserMinRecordSize;
  auto userPath = ResolveExisting(*userHost);
  if (!userPath) {
    RecordIoFailure(2);
    SetError(error, "USER.KZ2 not found");
    return false;
  }
  if (!users_.Open(*userPath, userOpts)) {
    SetError(error, "USER.KZ2 cannot be used");
    return false;
  }
  OpenOptions aliasOpts;
  aliasOpts.recordSize = kAliasRecordSize;
  aliasOpts.dataStart = kAliasDataStart;
  bool ok;
  if (auto path = ResolveExisting(*aliasHost)) {
    ok = aliases_.Open(*path, aliasOpts);
  } else if (auto fresh = ResolveForCreate(*aliasHost)) {
    ok = aliases_.Create(*fresh, kAliasRecordSize, kAliasUserHeader, kAliasCreatedRecords,
                         CreateMode::kNew, aliasOpts);
    // Another process may have created it meanwhile: use theirs.
    if (!ok) {
      if (auto again = ResolveExisting(*aliasHost)) ok = aliases_.Open(*again, aliasOpts);
    }
  } else {
    RecordIoFailure(3);
    ok = false;
  }
  if (!ok) {
    SetError(error, "ALIAS.KZ2 cannot be used");
    Close();
    return false;
  }
  return true;
}

void UserFiles::Close() {
  users_.Close();
  aliases_.Close();
}

// Builds a zeroed key holding only the name, cut to kPersonNameMax. On a match TreeSearch has
// replaced the key with the stored record, so its first kUserKeptBytes go to out. A record marked
// free gives 0.
int32_t UserFiles::FindUser(std::string_view name, std::array<uint8_t, kUserKeptBytes>& out) {
  if (!users_.IsOpen()) return 0;
  std::vector<uint8_t> key(users_.RecordSize(), 0);
  ByteView(key).SetPStr(userrec::kName, userrec::kNameField, Cut(name));
  TreeSearchResult s = TreeSearch(users_, key, StringKeyCompare(userrec::kName, userrec::kNameField));
  if (s.code != kKeyEqual || s.record == 0 || key[0] == kFreeMark) return 0;
  out.fill(0);
  std::copy_n(key.begin(), std::min<std::size_t>(key.size(), out.size()), out.begin());
  return s.record;
}

// Same as FindUser, except the whole stored alias record is returned in out.
int32_t UserFiles::FindAlias(std::string_view alias, std::array<uint8_t, kAliasRecordSize>& out) {
  if (!aliases_.IsOpen()) return 0;
  std::array<uint8_t, kAliasRecordSize> key{};
  ByteView(key).SetPStr(aliasrec::kAlias, aliasrec::kNameField, Cut(alias));
  TreeSearchResult s = TreeSearch(aliases_, key, StringKeyCompare(aliasrec::kAlias, aliasrec::kNameField));
  if (s.code != kKeyEqual || s.record == 0 || key[0] == kFreeMark) return 0;
  out = key;
  return s.record;
}

// In kUsersThenAliases mode, a user hit also fetches that user's alias record, and an alias hit
// also fetches its owner's user record. Either secondary number may be 0. kind names only the
// primary hit. A miss leaves kind unset and the arrays zeroed.
UserLookup UserFiles::Lookup(std::string_view name, LookupMode mode) {
  RequireEngineLock("UserFiles::Lookup");
  UserLookup r;
  if (mode == LookupMode::kUsers || mode == LookupMode::kUsersThenAliases) {
    r.userRecord = FindUser(name, r.user);
    if (r.userRecord != 0) {
      if (mode == LookupMode::kUsersThenAliases) {
        std::string_view alias = ConstByteView(r.user).PStr(userrec::kAlias, userrec::kNameField);
        if (!alias.empty()) r.aliasRecord = FindAlias(alias, r.alias);
      }
      r.kind = kFoundUser;
      return r;
    }
    r.user.fill(0);
  }
  if (mode == LookupMode::kAliases || mode == LookupMode::kUsersThenAliases) {
    r.aliasRecord = FindAlias(name, r.alias);
    if (r.aliasRecord == 0) {
      r.alias.fill(0);
      return r;
    }
    if (mode == LookupMode::kUsersThenAliases) {
      std::string owner(r.AliasOwner());
      if (!owner.empty()) r.userRecord = FindUser(owner, r.user);
    }
    r.kind = kFoundAlias;
  }
  return r;
}

// Collects every non-empty name and alias field from both files in record order, keeping
// duplicates. A file that is not open, or whose count cannot be refreshed, adds nothing.
std::vector<std::string> UserFiles::Names() {
  RequireEngineLock("UserFiles::Names");
  std::vector<std::string> names;
  auto collect = [&names](RecordFile& file, std::initializer_list<std::size_t> fields) {
    if (!file.IsOpen() || !file.RefreshCount()) return;
    std::vector<uint8_t> record(file.RecordSize(), 0);
    for (int32_t n = 1; n <= file.RecordCount(); ++n) {
      if (!file.Read(n, record) || record[0] == kFreeMark) continue;
      for (const std::size_t at : fields) {
        const std::string_view name = ConstByteView(record).PStr(at, userrec::kNameField);
        if (!name.empty()) names.emplace_back(name);
      }
    }
  };
  collect(users_, {userrec::kName, userrec::kAlias});
  collect(aliases_, {aliasrec::kAlias, aliasrec::kOwner});
  return names;
}

}  // namespace lark::kz
