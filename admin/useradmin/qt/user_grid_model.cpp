// The user grid's table.
#include "admin/useradmin/qt/user_grid_model.h"

#include "console/qt/qt_text.h"

namespace lark::admin {

// Only the invisible root has rows; a valid parent is a cell, which has no children. This is why
// the table stays flat.
int UserGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(users_.size());
}

int UserGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant UserGridModel::data(const QModelIndex& index, int role) const {
  // Roles other than display, and rows past the list's current size, answer an empty QVariant.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(users_.size())) return {};
  return console::ToQ(users_[static_cast<std::size_t>(index.row())]);
}

QVariant UserGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0) return QString("LOGINNAME");
  return QAbstractTableModel::headerData(section, orientation, role);
}

// The empty reset pair makes attached views drop their rows and ask rowCount and data again. The
// referenced list must already hold the new names when this is called.
void UserGridModel::Reload() {
  beginResetModel();
  endResetModel();
}

}  // namespace lark::admin
