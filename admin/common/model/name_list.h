// A sorted list box of names with its selection, as the administration
// programs keep their group, user and address lists, and the move rule
// between two such lists.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lark::admin {

class NameList {
 public:
  // The names, sorted without regard to case; nothing selected.
  void Assign(std::vector<std::string> names);
  void Clear();

  const std::vector<std::string>& Items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // Replaces the selection; rows out of range are ignored.
  void Select(std::span<const std::size_t> rows);
  bool Selected(std::size_t row) const { return row < selected_.size() && selected_[row]; }
  std::vector<std::string> SelectedItems() const;
  std::optional<std::size_t> FirstSelected() const;

  // Adds a name at its sorted place, not selected.
  void Add(std::string name);
  void Remove(std::size_t row);
  // The row holding the name, compared without regard to case.
  std::optional<std::size_t> Find(std::string_view name) const;

 private:
  std::vector<std::string> items_;
  std::vector<bool> selected_;
};

// The move rule: nothing when `from` has no selected item; otherwise every
// selected item is added to `to`, and then every item of `to` is removed
// from `from`. True when something moved (the caller marks its change
// then, and only then).
bool MoveSelected(NameList& from, NameList& to);

}  // namespace lark::admin
