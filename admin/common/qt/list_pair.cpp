// Two name lists with their labels and move buttons.
#include "admin/common/qt/list_pair.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lark::admin {
namespace {

QPushButton* MoveButton(QWidget* host, const char* caption, const char* name, QObject* context,
                        const ListPairEvents& events, PairControl control) {
  auto* button = new QPushButton(caption, host);
  button->setObjectName(name);
  // The move handler is copied into the lambda because `events` is gone once BuildListPair
  // returns.
  QObject::connect(button, &QPushButton::clicked, context, [move = events.move, control] { move(control); });
  return button;
}

QListWidget* SideList(QWidget* host, const ListPairSide& side, int index, QObject* context,
                      const ListPairEvents& events, bool doubleClick) {
  QListWidget* list = NewNameList(host, side.name);
  QObject::connect(list, &QListWidget::itemSelectionChanged, context,
                   [list, index, selected = events.selected] { selected(index, SelectedRows(list)); });
  const PairControl control = index == 0 ? PairControl::LeftList : PairControl::RightList;
  // Both signals take a QListWidgetItem*, so one connect serves either one; the lambda ignores the
  // item.
  const auto clicked = doubleClick ? &QListWidget::itemDoubleClicked : &QListWidget::itemClicked;
  QObject::connect(list, clicked, context, [move = events.move, control] { move(control); });
  return list;
}

QLabel* SideLabel(QWidget* host, const ListPairSide& side) {
  auto* label = new QLabel(side.caption, host);
  label->setObjectName(side.labelName);
  return label;
}

}  // namespace

ListPairLists BuildListPair(QWidget* host, const ListPairLayout& layout, QObject* context, ListPairEvents events) {
  // The left list is made first and gets index 0, which the template maps to pair.lists[0].
  const ListPairLists lists{SideList(host, layout.left, 0, context, events, layout.doubleClick),
                            SideList(host, layout.right, 1, context, events, layout.doubleClick)};
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  buttons->addWidget(MoveButton(host, "Add >>", layout.addName, context, events, PairControl::AddButton));
  buttons->addWidget(MoveButton(host, "<< Remove", layout.removeName, context, events, PairControl::RemoveButton));
  buttons->addStretch();
  // The grid installs itself as host's layout, so host must have no layout yet.
  auto* grid = new QGridLayout(host);
  // The labels sit in row 0 above their lists, and the move buttons take the middle column between
  // the lists.
  grid->addWidget(SideLabel(host, layout.left), 0, 0);
  grid->addWidget(SideLabel(host, layout.right), 0, 2);
  grid->addWidget(lists.left, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(lists.right, 1, 2);
  return lists;
}

}  // namespace lark::admin
