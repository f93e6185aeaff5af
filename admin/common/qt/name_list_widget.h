// A list box of names (sorted, several items selectable) bound to a
// NameList: the widget shows the list's items and selection, and reports
// the operator's selection back.
#pragma once

#include <cstddef>
#include <vector>

#include "admin/common/model/name_list.h"

class QListWidget;
class QWidget;

namespace lark::admin {

// A list box that allows several selected items; its order is the
// NameList's (already sorted).
QListWidget* NewNameList(QWidget* parent, const char* objectName);

// Shows the list's items and selection, without signals.
void ShowNames(QListWidget* widget, const NameList& list);

// The rows selected in the widget.
std::vector<std::size_t> SelectedRows(const QListWidget* widget);

}  // namespace lark::admin
