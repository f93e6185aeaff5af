// The text of a settings file in the profile (INI) format, held as lines so
// that a change rewrites only what it touches.
//
// Format: "[Section]" lines start sections; "key=value" lines belong to the
// section above them. Section and key names compare without ASCII case and
// with surrounding blanks ignored; blanks around a value are ignored and one
// pair of enclosing quotes ("..." or '...') is dropped when read. Lines whose
// first non-blank character is ";" are comments; key lines before the first
// section and lines without "=" are ignored. The first matching section and
// the first matching key in it win. Every other line, comments and unknown
// keys included, is kept byte for byte, and the file's line-end style with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lark::platform {

class IniDocument {
 public:
  IniDocument() = default;
  static IniDocument Parse(std::string_view text);
  std::string Serialize() const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // key/value pairs of the section's key lines in file order.
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
  std::vector<std::string> Sections() const;
  bool HasSection(std::string_view section) const;

  // A line that reading passes over although it is not blank and not a
  // comment: a line without "=" that is no section header, or a key line
  // before the first section.
  struct StrayLine {
    size_t number = 0;  // from 1
    std::string text;
  };
  std::vector<StrayLine> StrayLines() const;

  // A key line inside a section, as reading sees it: the section and key
  // as written, the value as Get answers it, and whether Get reads this
  // line (the first such key in the first section of that name).
  struct SettingLine {
    size_t number = 0;  // from 1
    std::string section;
    std::string key;
    std::string value;
    bool read = false;
  };
  std::vector<SettingLine> SettingLines() const;

  // Rewrites the key's line, or inserts it after the last key line of its
  // section, or appends the section. CR, LF and NUL are removed from the
  // value. Answers false (and changes nothing) for a name refused by
  // ValidSectionName or ValidKeyName.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes every section of that name with all its lines.
  bool EraseSection(std::string_view section);
  bool DeleteKey(std::string_view section, std::string_view key);

  // A section name: not empty, no "]", CR, LF or NUL.
  static bool ValidSectionName(std::string_view section);
  // A key: not empty, no "=", CR, LF or NUL, not starting with "[" or ";",
  // so no key can start a line of another kind.
  static bool ValidKeyName(std::string_view key);

 private:
  // Index of the first header line of a section, or npos.
  size_t FindSection(std::string_view section) const;
  // End (exclusive) of the section starting at header line `h`.
  size_t SectionEnd(size_t h) const;

  std::vector<std::string> lines_;
  std::string eol_ = "\n";
  bool finalEol_ = true;
};

// Parses a decimal int32 (blanks around it allowed, optional sign).
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace lark::platform
