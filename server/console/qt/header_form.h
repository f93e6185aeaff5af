// The request header viewer (HeaderForm): a modeless window listing one
// connection's request as it stood when the viewer opened. A double-click
// on a cell pops up its whole text. The viewer is freed when it closes.
#pragma once

#include <QDialog>

#include "console/model/header_rows.h"

class QMenu;
class QTableWidget;

namespace lark::console {

class HeaderForm : public QDialog {
  Q_OBJECT
 public:
  HeaderForm(const RequestSnapshot& request, QWidget* parent = nullptr);

  QTableWidget* headerList() const { return list_; }
  QMenu* menu() const { return menu_; }
  // What a double-click on the cell does: the popup with its text.
  void PopUpCell(int row, int column);

 private:
  QTableWidget* list_;
  QMenu* menu_;
};

}  // namespace lark::console
