// List boxes over NameList.
#include "admin/common/qt/name_list_widget.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "console/qt/qt_text.h"

namespace lark::admin {

QListWidget* NewNameList(QWidget* parent, const char* objectName) {
  auto* list = new QListWidget(parent);
  list->setObjectName(objectName);
  // Extended selection lets Shift and Ctrl select several rows.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

void ShowNames(QListWidget* widget, const NameList& list) {
  // Blocking signals stops clear() and setSelected() from sending itemSelectionChanged, so the
  // manager is not told its own state again.
  const QSignalBlocker block(widget);
  widget->clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // An item made with the widget as its parent is appended at the end, so widget rows match
    // NameList rows.
    auto* item = new QListWidgetItem(console::ToQ(list.Items()[i]), widget);
    item->setSelected(list.Selected(i));
  }
}

std::vector<std::size_t> SelectedRows(const QListWidget* widget) {
  std::vector<std::size_t> rows;
  for (int i = 0; i < widget->count(); ++i) {
    // The rows come out in ascending order.
    if (widget->item(i)->isSelected()) rows.push_back(static_cast<std::size_t>(i));
  }
  return rows;
}

}  // namespace lark::admin
