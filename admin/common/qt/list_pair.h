// A pair of name lists side by side, as both administration programs show
// them ("Not Member Of:" and "Member Of:", "Available Groups:" and "Allow
// Access To:", ...): a label above each list, "Add >>" and "<< Remove"
// between them, and a click or a double click in a list moving its
// selected names. The pair reports to the program's manager, which knows
// its lists and its move senders by its own enumerations.
#pragma once

#include <QObject>
#include <functional>
#include <span>

#include "admin/common/qt/name_list_widget.h"

namespace lark::admin {

// The controls that ask for a move, in the order both managers number their
// move senders: "Add >>", the left list, "<< Remove", the right list.
enum class PairControl { AddButton, LeftList, RemoveButton, RightList };

struct ListPairSide {
  const char* caption;    // the label above the list
  const char* labelName;  // the label's object name
  const char* name;       // the list's object name
};

struct ListPairLayout {
  ListPairSide left;
  ListPairSide right;
  const char* addName;     // "Add >>"
  const char* removeName;  // "<< Remove"
  bool doubleClick;        // a double click in a list moves; else a single click
};

struct ListPairEvents {
  // The rows selected in the left (0) or the right (1) list.
  std::function<void(int side, std::vector<std::size_t> rows)> selected;
  std::function<void(PairControl control)> move;
};

struct ListPairLists {
  QListWidget* left;
  QListWidget* right;
};

// Makes the pair in `host`, whose layout it sets; the events run in
// `context`'s lifetime.
ListPairLists BuildListPair(QWidget* host, const ListPairLayout& layout, QObject* context, ListPairEvents events);

// A pair as a manager knows it: its two lists and its four senders in the
// order of PairControl.
template <typename List, typename Sender>
struct ListPairRoutes {
  ListPairLayout layout;
  List lists[2];
  Sender senders[4];
};

// Makes the pair in `host` over `manager` (SelectItems(List, rows),
// Move(Sender)) and keeps its list widgets in `lists`, indexed by List.
template <typename Manager, typename List, typename Sender>
void BuildListPair(QWidget* host, const ListPairRoutes<List, Sender>& pair, QObject* context, Manager& manager,
                   std::span<QListWidget*> lists) {
  const ListPairLists made = BuildListPair(
      host, pair.layout, context,
      {[&manager, pair](int side, std::vector<std::size_t> rows) { manager.SelectItems(pair.lists[side], rows); },
       [&manager, pair](PairControl control) { manager.Move(pair.senders[static_cast<int>(control)]); }});
  lists[static_cast<std::size_t>(pair.lists[0])] = made.left;
  lists[static_cast<std::size_t>(pair.lists[1])] = made.right;
}

}  // namespace lark::admin
