// Sorted name lists and the move rule.
#include "admin/common/model/name_list.h"

#include <algorithm>

#include "support/text.h"

namespace lark::admin {
namespace {

// Without regard to case first, then byte by byte, so the order is total.
bool Before(std::string_view a, std::string_view b) {
  // Names that differ only in case tie on the upper-case form and are then ordered by their bytes,
  // so "ABC" comes before "abc" and no two different names compare equal.
  const std::string ua = UpperAscii(a), ub = UpperAscii(b);
  return ua != ub ? ua < ub : a < b;
}

}  // namespace

void NameList::Assign(std::vector<std::string> names) {
  items_ = std::move(names);
  // A stable sort keeps equal names in their given order; the selection is then rebuilt at the
  // same size, so it lines up with the sorted rows.
  std::stable_sort(items_.begin(), items_.end(), Before);
  selected_.assign(items_.size(), false);
}

void NameList::Clear() { Assign({}); }

void NameList::Select(std::span<const std::size_t> rows) {
  // Every mutator keeps selected_ exactly as long as items_, which is what lets Selected and
  // SelectedItems index both vectors together.
  selected_.assign(items_.size(), false);
  for (std::size_t r : rows) {
    if (r < selected_.size()) selected_[r] = true;
  }
}

std::vector<std::string> NameList::SelectedItems() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (selected_[i]) out.push_back(items_[i]);
  }
  return out;
}

std::optional<std::size_t> NameList::FirstSelected() const {
  for (std::size_t i = 0; i < selected_.size(); ++i) {
    if (selected_[i]) return i;
  }
  return std::nullopt;
}

void NameList::Add(std::string name) {
  // upper_bound puts the new name after any name that compares equal to it, so the list stays
  // sorted under Before.
  const auto at = std::upper_bound(items_.begin(), items_.end(), name, Before);
  const auto row = at - items_.begin();
  items_.insert(at, std::move(name));
  selected_.insert(selected_.begin() + row, false);
}

void NameList::Remove(std::size_t row) {
  // A row past the end is ignored rather than erased.
  if (row >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(row));
  selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(row));
}

std::optional<std::size_t> NameList::Find(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The first match wins; the comparison ignores case, so "bob" finds "Bob".
    if (EqualNoCase(items_[i], name)) return i;
  }
  return std::nullopt;
}

bool MoveSelected(NameList& from, NameList& to) {
  const std::vector<std::string> moving = from.SelectedItems();
  // Returning before any change leaves both lists untouched, so the caller marks no change.
  if (moving.empty()) return false;
  for (const std::string& name : moving) to.Add(name);
  // Every item of `to` is removed from `from`, not only the moved ones, together with every copy
  // that differs only in case: with "Bob" and "bob" in `from` and only "Bob" selected, both leave
  // `from`.
  for (const std::string& name : to.Items()) {
    while (const auto row = from.Find(name)) from.Remove(*row);
  }
  return true;
}

}  // namespace lark::admin
