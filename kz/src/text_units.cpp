// Short-string helpers: trimming, case tests and comparisons.
#include "kz/text_units.h"

namespace lark::kz {
namespace {
// Converts ASCII a–z only; every other byte passes through unchanged.
unsigned char Up(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
}  // namespace

// Strips only spaces and tabs, and returns a view into the caller's storage.
std::string_view TrimBlanks(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool HasLowerCase(std::string_view s) noexcept {
  for (char c : s)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

// Compares case-insensitively (ASCII only) and returns 1, 2 or 3 for less, equal or greater. A
// shorter prefix sorts first: "ab" against "ABC" gives 1.
int CompareText(std::string_view a, std::string_view b) noexcept {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = Up(static_cast<unsigned char>(a[i]));
    unsigned char y = Up(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? 1 : 3;
  }
  if (a.size() == b.size()) return 2;
  return a.size() < b.size() ? 1 : 3;
}

// Compares exact unsigned bytes and returns 0, 1 or 2. "Ab" against "ab" gives 0, since 'A' (65)
// is below 'a' (97).
int CompareKey(std::string_view a, std::string_view b) noexcept {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? 0 : 2;
  }
  if (a.size() == b.size()) return 1;
  return a.size() < b.size() ? 0 : 2;
}

}  // namespace lark::kz
