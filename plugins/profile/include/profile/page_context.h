// A profile page's state, the context of its token callback, and the
// twelve tokens the callback answers ($ERROR ... $LISTALL).
#pragma once

#include <cstdint>
#include <string>

#include "dbe/status.h"
#include "lark/hostapi.h"
#include "lark/serverdata.h"
#include "lark/template.h"
#include "profile/services.h"

namespace lark::plugin {
class Cursor;
}

namespace lark::profile {

inline constexpr int kTokenCount = 12;

// Codes 1 to 12 in the table's order.
enum TokenCode : std::int32_t {
  kTokError = 1,
  kTokField,
  kTokName,
  kTokPField,
  kTokList,
  kTokCount,
  kTokRange,
  kTokMore,
  kTokAddress,
  kTokAnon,
  kTokKnown,
  kTokListAll,
};

// The longest value a token writes (the engine's buffer holds more).
inline constexpr std::size_t kMaxTokenValue = 4095;

enum class PageMode : int {
  kOwnRecord = 0,    // the own record, or the error page (no cursor)
  kUserList = 1,     // the list of users
  kConnections = 2,  // the realm's entries
};

struct ProfilePageContext {
  explicit ProfilePageContext(const ProfileServices& s) : services(&s) {}
  ProfilePageContext(const ProfilePageContext&) = delete;
  ProfilePageContext& operator=(const ProfilePageContext&) = delete;

  const ProfileServices* services;
  plugin::Cursor* cursor = nullptr;  // on USERS; null on the error page
  PageMode mode = PageMode::kOwnRecord;
  std::string errorCode;  // the error page's code
  std::int32_t row = 0;    // the row counter: $COUNT, or the next realm entry
  std::int32_t range = 0;  // the page size, or the number of realm entries
  std::int32_t anonymous = 0;
  std::int32_t known = 0;
  dbe::Status lastStatus = 0;  // of the last row a token read
  char address[HOSTAPI_ADDRESS_BUF] = {};
  char userName[HOSTAPI_USERNAME_BUF] = {};
  USERINFO info{address, userName};
};

// The token table handed to the page-script engine. The engine does not
// write it; it is not const only because the record's field is not.
TokenEntry* ProfileTokens();

// The value of a token for the page, at most kMaxTokenValue characters.
// Values from USERS and the realm store ($FIELD, $PFIELD, $NAME, $ADDRESS)
// are HTML-escaped; every value has each "<$" written as "&lt;$". The
// password hash is never shown. $LIST, $MORE, $COUNT and $LISTALL move the
// page's cursor and row counter.
std::string TokenValue(ProfilePageContext& page, const SERVERDATA* sd, std::int32_t code, std::string_view args);

// The token callback (USERPAGE): the value of `code` for the page in
// `context` into `out` (a buffer of the engine's value size); answers 1.
std::int32_t ProfileTokenCallback(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out);

}  // namespace lark::profile
