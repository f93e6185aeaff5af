// The request path grammar: a reader of fields in named states.
#include "kzbind/url_command.h"

#include <algorithm>
#include <climits>

#include "pluginlib/ascii.h"
#include "pluginlib/text_search.h"

namespace lark::kzbind {
namespace {

// Reads the field at `pos` (up to the next "." or the end), keeping its
// first `limit` characters, and moves past it and its separator.
std::string_view NextField(std::string_view url, std::size_t& pos, std::size_t limit) {
  std::size_t end = url.find('.', pos);
  if (end == std::string_view::npos) end = url.size();
  std::string_view field = url.substr(pos, end - pos);
  // With no dot left, pos stays at the end, so every later read gives an empty field.
  pos = end < url.size() ? end + 1 : end;
  // Only the returned text is cut; pos has already passed the whole field. A long field's tail is
  // dropped, not read as the next field.
  return field.substr(0, limit);
}

// Compares without regard to case. An empty prefix matches any text.
bool HasPrefixNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (!plugin::SameNoCase(text[i], prefix[i])) return false;
  return true;
}

enum class State { kMarker, kCommand, kParams, kDone };

}  // namespace

std::string_view UrlCommand::Param(int index) const {
  // An index outside the parsed params gives an empty view, which ParamNumber turns into 0.
  if (index < 0 || index >= paramCount) return {};
  return params[static_cast<std::size_t>(index)];
}

int32_t UrlCommand::Number(int index) const { return ParamNumber(Param(index)); }

// Takes an optional "-" and then decimal digits only. Any other character, "+" included, or no
// digits at all, gives 0.
int32_t ParamNumber(std::string_view text) noexcept {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return 0;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Digits stop adding once the value passes INT32_MAX, so the 64-bit sum cannot overflow. The
    // clamps below then give INT32_MAX or INT32_MIN, as for "99999999999".
    if (value <= INT32_MAX) value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

UrlCommand ParseUrlCommand(std::string_view url, std::string_view marker, std::span<const CommandEntry> table) {
  UrlCommand out;
  if (marker.empty()) return out;
  const long found = plugin::IndexOfText(marker, url);
  if (found < 0) return out;
  const std::size_t start = static_cast<std::size_t>(found);
  // The text before the marker, as "x" in "x$FORUMS.readme", cut to kUrlPrefixMax characters.
  out.prefix = std::string(url.substr(0, std::min(start, kUrlPrefixMax)));

  const CommandEntry* entry = nullptr;
  std::size_t pos = start;
  State state = State::kMarker;
  while (state != State::kDone) {
    switch (state) {
      // The first field starts at the marker and runs to the next dot, so it is the marker itself
      // and is skipped.
      case State::kMarker:
        NextField(url, pos, kCommandFieldMax);
        state = State::kCommand;
        break;
      case State::kCommand: {
        std::string_view field = NextField(url, pos, kCommandFieldMax);
        state = State::kDone;
        if (field.empty()) break;
        // Table order decides: the first entry whose name starts the field wins. Thus "readme"
        // selects "read", and an empty field or no match ends parsing with no entry.
        for (const CommandEntry& e : table) {
          if (HasPrefixNoCase(field, e.name)) {
            entry = &e;
            state = State::kParams;
            break;
          }
        }
        break;
      }
      case State::kParams: {
        const int most = std::min(entry->maxParams, kMaxParams);
        // Stops at the entry's own maximum, capped by kMaxParams. So "memory", with a maximum of
        // 0, reads no params.
        if (out.paramCount >= most) {
          state = State::kDone;
          break;
        }
        std::string_view field = NextField(url, pos, kParamFieldMax);
        // An empty field, as in "read..5", ends the params even when more dots follow.
        if (field.empty()) {
          state = State::kDone;
          break;
        }
        std::string& param = out.params[static_cast<std::size_t>(out.paramCount++)];
        param = std::string(field);
        if (entry->upperFirst && out.paramCount == 1)
          for (char& c : param) c = plugin::UpperChar(c);
        break;
      }
      case State::kDone:
        break;
    }
  }
  // Too few params leaves command 0 while the params read so far stay in out. "read.GENERAL" has
  // one param but needs two.
  if (entry && out.paramCount >= entry->minParams) out.command = entry->code;
  return out;
}

}  // namespace lark::kzbind
