// The board's user file USER.KZ2 (opened, never created, never written)
// and alias file ALIAS.KZ2 (created with 32 free records only when it does
// not exist), and the user-or-alias look-up that resolves mail recipients.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kz/area_format.h"
#include "kz/config.h"
#include "kz/record_file.h"

namespace lark::kz {

inline constexpr uint8_t kFoundUser = 0;
inline constexpr uint8_t kFoundAlias = 1;
inline constexpr uint8_t kFoundNone = 4;

enum class LookupMode : int { kUsers = 0, kAliases = 1, kUsersThenAliases = 2 };

// The result of a look-up. A user record keeps the first 256 bytes of the
// record as stored (zeros after a shorter one).
struct UserLookup {
  std::array<uint8_t, kUserKeptBytes> user{};
  int32_t userRecord = 0;
  std::array<uint8_t, kAliasRecordSize> alias{};
  int32_t aliasRecord = 0;
  uint8_t kind = kFoundNone;
  // The user's name for kind 0, the alias for kind 1, empty otherwise.
  std::string_view ResolvedName() const noexcept;
  std::string_view AliasOwner() const noexcept;
};

class UserFiles {
 public:
  // Opens system folder + "USER.KZ2" (record size of at least 69 as
  // stored) and "ALIAS.KZ2" (256/268), creating ALIAS.KZ2 when it does not
  // exist. False with `error` set, and both closed, when either cannot be
  // used; an existing file is never changed.
  bool Open(const BoardConfig& config, std::string* error = nullptr);
  void Close();
  bool IsOpen() const noexcept { return users_.IsOpen() && aliases_.IsOpen(); }
  RecordFile& Users() noexcept { return users_; }
  RecordFile& Aliases() noexcept { return aliases_; }

  // Mode 0 users, 1 aliases, 2 users then aliases (with the alias of a
  // user and the owner of an alias resolved). Names compare on their first
  // 25 characters, case-sensitively. The caller holds the engine lock.
  UserLookup Lookup(std::string_view name, LookupMode mode);

  // Every name the two files hold, as stored: each user's name and alias,
  // and each alias record's alias and owner (free records skipped, empty
  // names left out). The caller holds the engine lock.
  std::vector<std::string> Names();

 private:
  int32_t FindUser(std::string_view name, std::array<uint8_t, kUserKeptBytes>& out);
  int32_t FindAlias(std::string_view alias, std::array<uint8_t, kAliasRecordSize>& out);

  RecordFile users_;
  RecordFile aliases_;
};

}  // namespace lark::kz
