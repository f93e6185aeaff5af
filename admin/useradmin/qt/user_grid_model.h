// The user grid's table: one column LOGINNAME over the User Manager's list
// of login names in key order (read through the user database routines,
// never through a cursor of its own on USERS, which would hold back a
// rebuild).
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace lark::admin {

class UserGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit UserGridModel(const std::vector<std::string>& users, QObject* parent = nullptr)
      : QAbstractTableModel(parent), users_(users) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The list was read again.
  void Reload();

 private:
  const std::vector<std::string>& users_;
};

}  // namespace lark::admin
