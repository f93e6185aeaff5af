// Short-string helpers and the fixed-element quicksort the engine shares.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lark::kz {

// Removes leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view s) noexcept;
// True when a character a..z occurs.
bool HasLowerCase(std::string_view s) noexcept;
// Case-insensitive (ASCII) comparison: 1 first less, 2 equal, 3 greater.
int CompareText(std::string_view a, std::string_view b) noexcept;
// Byte-wise, case-sensitive comparison with a proper prefix counting as
// less: 0 a less, 1 equal, 2 greater (the tree callbacks' answer).
int CompareKey(std::string_view a, std::string_view b) noexcept;

// Sorts elements numbered from 1 (stored from index 0) with a comparison
// answering 1 (less), 2 (equal) or 3 (greater): middle element as pivot,
// both parts sorted in turn. Equal keys end in the same order as the
// original recursive form gives; the smaller part is sorted first by
// recursion and the larger by iteration, which bounds the stack depth.
template <typename T, typename Compare>
void QuickSort(std::span<T> items, Compare cmp) {
  if (items.size() < 2) return;
  int32_t lo = 0, hi = static_cast<int32_t>(items.size()) - 1;
  while (lo < hi) {
    int32_t i = lo, j = hi;
    T pivot = items[static_cast<std::size_t>((lo + hi) / 2)];
    do {
      while (cmp(items[i], pivot) == 1) ++i;
      while (cmp(pivot, items[j]) == 1) --j;
      if (i <= j) {
        T t = items[i];
        items[i] = items[j];
        items[j] = t;
        ++i;
        --j;
      }
    } while (i <= j);
    // Parts lo..j and i..hi are disjoint, so their order of sorting does
    // not change the result.
    if (j - lo < hi - i) {
      if (lo < j) QuickSort(items.subspan(lo, j - lo + 1), cmp);
      lo = i;
    } else {
      if (i < hi) QuickSort(items.subspan(i, hi - i + 1), cmp);
      hi = j;
    }
  }
}

}  // namespace lark::kz
