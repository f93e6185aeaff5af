// Parsing and editing INI text line by line.
#include "platform/ini_document.h"

#include <charconv>
#include <climits>

#include "platform/ascii.h"

namespace lark::platform {
namespace {

// Strips spaces and tabs at both ends, but a carriage return only at the end, so a "\r" left from
// CRLF text never ends up in a name or value.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The section name of a header line, or nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
  std::string_view t = Trim(line);
  // Text after "]" is ignored, so "[Main] ; note" names "Main"; "[Main" without a closing bracket
  // is not a header.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // For "[ A ]" the bracket is at 4, substr(1, 3) is " A ", trimmed to "A"; "[]" is still a
  // header, with an empty name.
  return Trim(t.substr(1, close - 1));
}

// Key and raw value of a key line, or nullopt for comments and other lines.
std::optional<std::pair<std::string_view, std::string_view>> KeyLine(std::string_view line) {
  std::string_view t = Trim(line);
  // Lines starting with ";" or "[" are never keys even when they hold "="; only the first "="
  // splits, so "a=b=c" gives key "a" and value "b=c".
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return std::make_pair(key, Trim(t.substr(eq + 1)));
}

// Removes one pair of matching quotes of either kind: "'x'" gives x, while a mismatched pair or a
// lone quote character is kept as written.
std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// Drops CR, LF and NUL so that a value written back cannot start a new line in the file.
std::string CleanValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

}  // namespace

// Allows surrounding blanks and one leading "+". Parsing into 64 bits lets "3000000000" fail the
// range check instead of wrapping; trailing text such as "12abc", or nothing at all, gives
// nullopt.
std::optional<int32_t> ParseInt32(std::string_view text) {
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  // Records whether the last line had its own newline, so Serialize can reproduce a file without
  // one; empty text counts as ending with one.
  doc.finalEol_ = text.empty() || text.back() == '\n';
  size_t lf = text.find('\n');
  // The line ending is taken from the first line alone: "a\r\nb\n" is written back with CRLF on
  // both lines.
  doc.eol_ = (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r') ? "\r\n" : "\n";
  size_t i = 0;
  // "a\nb\n" gives the lines "a" and "b", since a final newline starts no empty line; "a\n\nb"
  // gives "a", "", "b"; empty text gives no lines.
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    doc.lines_.emplace_back(line);
    i = j + 1;
  }
  return doc;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    // Each line but the last is followed by eol_; the last only when finalEol_ is set.
    if (i + 1 < lines_.size() || finalEol_) out += eol_;
  }
  return out;
}

// A name containing "]" or a line break could not be read back as the same header.
bool IniDocument::ValidSectionName(std::string_view s) {
  if (Trim(s).empty()) return false;
  for (char c : s)
    if (c == ']' || c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

bool IniDocument::ValidKeyName(std::string_view k) {
  std::string_view t = Trim(k);
  // A key starting with "[" or ";" would be read back as a header or a comment, and an "=" would
  // split it.
  if (t.empty() || t.front() == '[' || t.front() == ';') return false;
  for (char c : k)
    if (c == '=' || c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Finds the first header whose trimmed name matches case-insensitively; a later copy of the same
// section is never found here. Answers npos when none matches.
size_t IniDocument::FindSection(std::string_view section) const {
  std::string_view want = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i)
    if (auto name = HeaderName(lines_[i]); name && EqualNoCase(*name, want)) return i;
  return std::string::npos;
}

// One past the section's last line: the next header's index, or lines_.size().
size_t IniDocument::SectionEnd(size_t h) const {
  size_t i = h + 1;
  while (i < lines_.size() && !HeaderName(lines_[i])) ++i;
  return i;
}

// Only the first matching key in the first matching section counts; a repeated key or a repeated
// section is not seen.
std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  size_t h = FindSection(section);
  if (h == std::string::npos) return std::nullopt;
  std::string_view want = Trim(key);
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (auto kv = KeyLine(lines_[i]); kv && EqualNoCase(kv->first, want)) return Unquote(kv->second);
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniDocument::Section(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  size_t h = FindSection(section);
  if (h == std::string::npos) return out;
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
    if (auto kv = KeyLine(lines_[i])) out.emplace_back(std::string(kv->first), Unquote(kv->second));
  return out;
}

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  for (const std::string& l : lines_)
    if (auto name = HeaderName(l)) out.emplace_back(*name);
  return out;
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != std::string::npos; }

// Line numbers here are 1-based. A key line above the first header is stray, as is any text that
// is neither a header, a key line, blank nor a comment.
std::vector<IniDocument::StrayLine> IniDocument::StrayLines() const {
  std::vector<StrayLine> out;
  bool inSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view t = Trim(lines_[i]);
    if (HeaderName(t)) {
      inSection = true;
      continue;
    }
    if (t.empty() || t.front() == ';' || (inSection && KeyLine(t))) continue;
    out.push_back({i + 1, std::string(t)});
  }
  return out;
}

// Numbers are 1-based; `first` is true only for the first occurrence of a key in the first section
// of its name. With "[A]", "x=1", "x=2", the second x gets false, and so does every key of a
// repeated "[A]".
std::vector<IniDocument::SettingLine> IniDocument::SettingLines() const {
  std::vector<SettingLine> out;
  size_t header = std::string::npos;
  std::string_view section;
  bool firstSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (auto name = HeaderName(lines_[i])) {
      header = i;
      section = *name;
      firstSection = FindSection(section) == header;
      continue;
    }
    auto kv = KeyLine(lines_[i]);
    if (!kv || header == std::string::npos) continue;
    bool first = firstSection;
    // Looks back only at entries after the current header: their numbers exceed header + 1, the
    // header's own 1-based number. It stops at a case-insensitive key match.
    for (size_t j = out.size(); first && j-- > 0 && out[j].number > header + 1;)
      first = !EqualNoCase(out[j].key, kv->first);
    out.push_back({i + 1, std::string(section), std::string(kv->first), Unquote(kv->second), first});
  }
  return out;
}

// An existing key keeps its spelling from the file and only its value changes. A new key goes
// right after the section's last key line, so blank lines and comments after the keys stay at the
// end. Answers false only for a refused name.
bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!ValidSectionName(section) || !ValidKeyName(key)) return false;
  const std::string v = CleanValue(value);
  const std::string_view k = Trim(key);
  size_t h = FindSection(section);
  if (h == std::string::npos) {
    // A missing section is appended after one blank line, unless the last line is already blank.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    // Makes the rewritten text end with a newline after the appended key line.
    if (!finalEol_) finalEol_ = true;
    lines_.push_back("[" + std::string(Trim(section)) + "]");
    lines_.push_back(std::string(k) + "=" + v);
    return true;
  }
  size_t end = SectionEnd(h);
  size_t lastKey = h;
  for (size_t i = h + 1; i < end; ++i) {
    auto kv = KeyLine(lines_[i]);
    if (!kv) continue;
    if (EqualNoCase(kv->first, k)) {
      lines_[i] = std::string(kv->first) + "=" + v;
      return true;
    }
    lastKey = i;
  }
  // With no key lines in the section, lastKey is still the header, so the key goes directly below
  // it.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey + 1), std::string(k) + "=" + v);
  return true;
}

bool IniDocument::EraseSection(std::string_view section) {
  bool any = false;
  // Searches anew after each erase, so every copy of a repeated section is removed.
  for (size_t h; (h = FindSection(section)) != std::string::npos;) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(h),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(h)));
    any = true;
  }
  return any;
}

// Removes only the first matching key line of the first matching section; answers false when the
// section or the key is absent.
bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  size_t h = FindSection(section);
  if (h == std::string::npos) return false;
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
    if (auto kv = KeyLine(lines_[i]); kv && EqualNoCase(kv->first, Trim(key))) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

}  // namespace lark::platform
