// Packing and unpacking of one text line.
#include "kz/line_packing.h"

#include <algorithm>
#include <array>

namespace lark::kz {
namespace {

constexpr unsigned kFirstCode = 3;
constexpr unsigned kLastCode = 31;
constexpr char kRunCode = 1;
constexpr char kFoldMark = 2;
constexpr unsigned kFlagFolded = 2;
constexpr unsigned kFlagDictionary = 4;
// A run-length byte of 0 stands for 13, which the format keeps for CR.
constexpr unsigned kStoredThirteen = 0;
constexpr std::size_t kMinRun = 4;
// Unpacking a damaged line: run expansions are bounded so the loop ends.
constexpr int kMaxRunExpansions = 4096;

constexpr std::array<std::string_view, kLastCode + 1> kDictionary = {
    "",   "",   "",   "th", "he",   "in", "es",   "re", "an",  "te",  "er",
    "or", "to", "\r", "le", "CR",   "se", "ou",   "at", "is",  "nd",  "il",
    "en", "co", "ed", "ti", "\x1A", "it", "the", "you", "and", "ing"};

bool IsControlCode(unsigned char c) {
  return c >= kFirstCode && c <= kLastCode && c != 13 && c != 26;
}

}  // namespace

std::string_view DictionaryText(unsigned code) noexcept {
  if (code < kFirstCode || code > kLastCode) return {};
  return kDictionary[code];
}

std::string PackLine(std::string_view line) {
  std::string s(line.substr(0, kMaxLineLength));
  bool control = false, high = false;
  for (unsigned char c : s) {
    control = control || IsControlCode(c);
    high = high || c > 127;
  }
  unsigned flag = 0;
  // Dictionary: the longest codes first, each entry until it no longer occurs.
  if (!control) {
    for (unsigned code = kLastCode; code >= kFirstCode; --code) {
      if (code == 13 || code == 26) continue;
      std::string_view text = kDictionary[code];
      for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text)) {
        s.replace(at, text.size(), 1, static_cast<char>(code));
        flag |= kFlagDictionary;
      }
    }
  }
  // Runs of four or more equal characters, sought at positions 1 to
  // length - 4 (counted from 1) of the current length: a run of four at the
  // very end stays as it is.
  for (std::size_t i = 0; i + kMinRun < s.size();) {
    char c = s[i];
    if (s[i + 1] == c && s[i + 2] == c && s[i + 3] == c) {
      std::size_t j = i + 3;
      while (j + 1 < s.size() && s[j + 1] == c) ++j;
      std::size_t n = j - i + 1;
      char length = static_cast<char>(n == 13 ? kStoredThirteen : n);
      s.replace(i, n, {kRunCode, length, c});
      if (n > 127) high = true;
      i += 3;
    } else {
      ++i;
    }
  }
  // Spaces fold into the character after them, unless a character (or a
  // run length) above 127 is present.
  if (!high) {
    bool folded = false;
    for (std::size_t sp = s.find(' '); sp != std::string::npos && sp + 1 < s.size(); sp = s.find(' ')) {
      s[sp] = kFoldMark;
      s[sp + 1] = static_cast<char>(static_cast<unsigned char>(s[sp + 1]) + 128);
      folded = true;
    }
    if (folded) {
      s.erase(std::remove(s.begin(), s.end(), kFoldMark), s.end());
      flag |= kFlagFolded;
    }
  }
  if (flag != 0) s.insert(s.begin(), static_cast<char>(flag));
  return s;
}

std::string UnpackLine(std::string_view packed) {
  std::string s(packed);
  unsigned flag = 0;
  if (!s.empty() && static_cast<unsigned char>(s[0]) >= 2 && static_cast<unsigned char>(s[0]) <= 6) {
    flag = static_cast<unsigned char>(s[0]);
    s.erase(0, 1);
  }
  if (flag & kFlagFolded) {
    for (std::size_t i = s.size(); i-- > 0;) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c > 127) {
        s[i] = static_cast<char>(c - 128);
        s.insert(i, 1, ' ');
      }
    }
  }
  // Runs, searched again from the start after each; a restored run keeps
  // the line within 255 characters.
  for (int round = 0; round < kMaxRunExpansions; ++round) {
    std::size_t p = s.find(kRunCode);
    if (p == std::string::npos || p + 2 >= s.size()) break;
    auto stored = static_cast<unsigned char>(s[p + 1]);
    int64_t count = stored == kStoredThirteen ? 13 : stored;
    int64_t room = static_cast<int64_t>(kMaxLineLength) - static_cast<int64_t>(s.size()) + 3;
    count = std::clamp<int64_t>(count, 0, std::max<int64_t>(room, 0));
    s.replace(p, 3, static_cast<std::size_t>(count), s[p + 2]);
  }
  if (flag & kFlagDictionary) {
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
      if (c >= kFirstCode && c <= kLastCode) {
        out += kDictionary[c];
      } else {
        out += static_cast<char>(c);
      }
      if (out.size() > kMaxLineLength) break;
    }
    s = std::move(out);
  }
  if (s.size() > kMaxLineLength) s.resize(kMaxLineLength);
  return s;
}

}  // namespace lark::kz
