// The profile pages' tokens: the own record's fields, the list of users
// (a cursor moved by $LIST and $MORE, counted by $COUNT), the realm's
// entries ($LIST and $LISTALL step through them) and their counts.
#include "profile/page_context.h"

#include <array>
#include <cstring>
#include <limits>

#include "pluginlib/cursor.h"
#include "pluginlib/html_escape.h"
#include "pluginlib/security.h"
#include "pluginlib/tag_escape.h"

namespace lark::profile {
namespace {

std::array<TokenEntry, kTokenCount> g_tokens{{
    {kTokError, "$ERROR"},
    {kTokField, "$FIELD"},
    {kTokName, "$NAME"},
    {kTokPField, "$PFIELD"},
    {kTokList, "$LIST"},
    {kTokCount, "$COUNT"},
    {kTokRange, "$RANGE"},
    {kTokMore, "$MORE"},
    {kTokAddress, "$ADDRESS"},
    {kTokAnon, "$ANON"},
    {kTokKnown, "$KNOWN"},
    {kTokListAll, "$LISTALL"},
}};

// A token's raw value and whether it carries stored or realm text.
struct Raw {
  std::string text;
  bool stored = false;
};

Raw Flag(bool on) { return {on ? "1" : "", false}; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The named field of the cursor's record as text; nothing for the
// password hash, whatever the case of its name.
Raw FieldText(const ProfilePageContext& page, std::string_view name) {
  if (!page.cursor || plugin::UserFieldKind(name) == plugin::kPassHashField) return {};
  return {page.cursor->GetFieldTextByName(name), true};
}

// Reads realm entry `row` into the page's USERINFO; false when it is gone.
bool ReadEntry(ProfilePageContext& page, const SERVERDATA* sd, std::int32_t row) {
  return page.services->userInfo && page.services->userInfo(sd ? sd->Cid : 0, row, &page.info);
}

// Takes the next realm entry that can still be read, moving the counter
// past it; false when the entries have run out.
bool NextEntry(ProfilePageContext& page, const SERVERDATA* sd) {
  while (page.row < page.range) {
    const std::int32_t row = page.row++;
    if (ReadEntry(page, sd, row)) return true;
  }
  return false;
}

// The cursor on the entry's user; false when the entry has no name or the
// name is no user.
bool FindEntryUser(ProfilePageContext& page) {
  if (page.userName[0] == '\0') return false;
  page.lastStatus = page.cursor->FindKey(page.userName);
  return page.lastStatus == dbe::kOk;
}

Raw List(ProfilePageContext& page, const SERVERDATA* sd) {
  if (!page.cursor) return {};
  switch (page.mode) {
    case PageMode::kUserList:
      if (page.row >= page.range) return {};
      page.lastStatus = page.cursor->Next();
      return Flag(page.lastStatus == dbe::kOk);
    case PageMode::kConnections:
      while (NextEntry(page, sd)) {
        if (FindEntryUser(page)) return Flag(true);
      }
      return {};
    case PageMode::kOwnRecord:
      break;
  }
  return {};
}

Raw ListAll(ProfilePageContext& page, const SERVERDATA* sd) {
  if (page.mode != PageMode::kConnections || !page.cursor || !NextEntry(page, sd)) return {};
  if (!FindEntryUser(page)) page.lastStatus = page.cursor->InitRecord();
  return Flag(true);
}

Raw More(ProfilePageContext& page) {
  if (!page.cursor || page.cursor->Next() != dbe::kOk) return {};
  page.cursor->Prior();
  return Flag(true);
}

Raw RawValue(ProfilePageContext& page, const SERVERDATA* sd, std::int32_t code, std::string_view args) {
  const bool listing = page.mode == PageMode::kUserList || page.mode == PageMode::kConnections;
  switch (code) {
    case kTokError:
      return {page.errorCode, false};
    case kTokField:
      return page.mode == PageMode::kOwnRecord ? FieldText(page, Trimmed(args)) : Raw{};
    case kTokName:
      return {sd && sd->LoginName ? sd->LoginName : "", true};
    case kTokPField:
      return listing ? FieldText(page, Trimmed(args)) : Raw{};
    case kTokList:
      return List(page, sd);
    case kTokCount:
      if (page.mode == PageMode::kUserList && page.row < std::numeric_limits<std::int32_t>::max()) ++page.row;
      return {};
    case kTokRange:
      return {std::to_string(page.range), false};
    case kTokMore:
      return More(page);
    case kTokAddress:
      return page.mode == PageMode::kConnections ? Raw{page.address, true} : Raw{};
    case kTokAnon:
      return {std::to_string(page.anonymous), false};
    case kTokKnown:
      return {std::to_string(page.known), false};
    case kTokListAll:
      return ListAll(page, sd);
    default:
      return {};
  }
}

}  // namespace

TokenEntry* ProfileTokens() { return g_tokens.data(); }

std::string TokenValue(ProfilePageContext& page, const SERVERDATA* sd, std::int32_t code, std::string_view args) {
  const Raw raw = RawValue(page, sd, code, args);
  std::string value(kMaxTokenValue + 1, '\0');
  raw.text.copy(value.data(), kMaxTokenValue);
  if (raw.stored) plugin::HtmlEscape(value.data(), value.size());
  plugin::EscapeTagOpen(value.data(), value.size());
  value.resize(std::strlen(value.c_str()));
  return value;
}

std::int32_t ProfileTokenCallback(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  if (!out) return 1;
  out[0] = '\0';
  if (!context) return 1;
  const std::string value =
      TokenValue(*static_cast<ProfilePageContext*>(context), sd, code, args ? std::string_view(args) : "");
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 1;
}

}  // namespace lark::profile
