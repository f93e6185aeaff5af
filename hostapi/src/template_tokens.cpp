// The library's template functions: I, HFIELD, REALMNAME, ADDHEADER,
// RETURN, SETMIME and GETHEADER.
#include "template_tokens.h"

#include <charconv>

#include "attachment.h"
#include "lark/hostapi.h"
#include "pluginlib/tag_escape.h"
#include "reply_control.h"
#include "support/global.h"
#include "support/text.h"

namespace lark::hostapi {
namespace {

constexpr std::size_t kKeyMax = 255;
constexpr std::size_t kMimeKeyMax = 12;

// A null SERVERDATA maps to connection 0.
int32_t CidOf(const SERVERDATA* sd) { return sd ? sd->Cid : 0; }

// The argument upper-cased and cut to 255 characters.
std::string Key(std::string_view args) { return UpperAscii(args.substr(0, kKeyMax)); }

// The value of request header `name` of the connection (without regard to
// case); nothing when the connection does not answer CheckSlot with 0 or
// has no such header.
bool HeaderOf(int32_t cid, std::string_view name, std::string* value) {
  // found stays false unless the callback runs and a header matches; the callback always answers
  // kDone, and the check's own result is not used.
  bool found = false;
  Hold h;
  h.Check(cid, [&](const SlotRequest& slot) {
    for (const std::string& line : slot.headers) {
      std::string_view l(line);
      std::size_t eq = l.find('=');
      if (eq != std::string_view::npos && EqualNoCase(l.substr(0, eq), name)) {
        *value = std::string(l.substr(eq + 1));
        found = true;
        break;
      }
    }
    return kDone;
  });
  return found;
}

std::string Include(SERVERDATA*, std::string_view args) {
  // The key is upper-cased, so [Includes] names are looked up in upper case; an empty or missing
  // value gives "<BAD PARAMETER key>" with the key's "<$" escaped.
  const std::string key = Key(args);
  std::string value = HttpServIni().ReadWhole("Includes", key, "");
  if (value.empty()) return "<BAD PARAMETER " + plugin::EscapeTagOpen(key) + ">";
  return value;
}

std::string HeaderField(SERVERDATA* sd, std::string_view args) {
  const std::string key = Key(args);
  // The argument is a header name, a blank, then text to look for. All of it is upper-cased, and
  // so is the header value: "User-Agent moz" finds "Mozilla/4.0" as "MOZILLA/4.0" and answers "Y".
  std::size_t blank = key.find(' ');
  if (blank == std::string::npos) return {};
  std::string value;
  if (!HeaderOf(CidOf(sd), std::string_view(key).substr(0, blank), &value)) return {};
  return UpperAscii(value).find(key.substr(blank + 1)) != std::string::npos ? "Y" : "";
}

std::string RealmName(SERVERDATA* sd, std::string_view) {
  std::string realm;
  Hold h;
  h.Check(CidOf(sd), [&](const SlotRequest& slot) {
    realm = std::string(slot.realm);
    return kDone;
  });
  return plugin::EscapeTagOpen(realm);
}

std::string AddHeader(SERVERDATA* sd, std::string_view args) {
  ::AddHeaderLine(std::string(args).c_str(), CidOf(sd));
  return {};
}

std::string Return(SERVERDATA* sd, std::string_view args) {
  int32_t status = 0;
  auto [end, ec] = std::from_chars(args.data(), args.data() + args.size(), status);
  // Any argument that is not wholly a decimal integer, the empty one included, sets 200: "404"
  // sets 404, while "404x" and "" set 200.
  if (ec != std::errc() || end != args.data() + args.size()) status = 200;
  SetReplyStatus(CidOf(sd), status);
  return {};
}

std::string SetMime(SERVERDATA* sd, std::string_view args) {
  // The argument is upper-cased and cut to 12 characters before the call.
  SetReplyMimeExt(CidOf(sd), Key(args).substr(0, kMimeKeyMax));
  return {};
}

std::string GetHeader(SERVERDATA* sd, std::string_view args) {
  std::string value;
  if (!HeaderOf(CidOf(sd), args, &value)) return {};
  return plugin::EscapeTagOpen(value);
}

}  // namespace

const std::array<Token, 7> kTokens{{
    {1, "I", Include},
    {2, "HFIELD", HeaderField},
    {3, "REALMNAME", RealmName},
    {4, "ADDHEADER", AddHeader},
    {5, "RETURN", Return},
    {6, "SETMIME", SetMime},
    {7, "GETHEADER", GetHeader},
}};

}  // namespace lark::hostapi
