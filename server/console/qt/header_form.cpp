// The request header viewer.
#include "console/qt/header_form.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/qt/qt_text.h"

namespace lark::console {

HeaderForm::HeaderForm(const RequestSnapshot& request, QWidget* parent) : QDialog(parent) {
  setObjectName("HeaderForm");
  setWindowTitle("Header");
  // The viewer frees itself when it closes, whether through OK, which calls close, or through the
  // window's close box.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  resize(292, 208);

  // The first row from HeaderRows gives the two column headings rather than data, so rows must
  // hold at least that row; the table gets one row fewer, and rows[i] fills table row i-1 (5 rows
  // give the headings plus 4 table rows).
  const std::vector<HeaderRow> rows = HeaderRows(request);
  list_ = new QTableWidget(static_cast<int>(rows.size()) - 1, 2, this);
  list_->setObjectName("HeaderList");
  list_->setHorizontalHeaderLabels({ToQ(rows[0].name), ToQ(rows[0].value)});
  list_->verticalHeader()->setVisible(false);
  list_->verticalHeader()->setDefaultSectionSize(20);
  list_->horizontalHeader()->setSectionsMovable(true);
  list_->setColumnWidth(0, 130);
  list_->setColumnWidth(1, 140);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) - 1;
    list_->setItem(r, 0, new QTableWidgetItem(ToQ(rows[i].name)));
    list_->setItem(r, 1, new QTableWidgetItem(ToQ(rows[i].value)));
  }

  // The menu holds a single action whose text PopUpCell replaces on each double-click, so it only
  // ever shows one cell's whole text.
  menu_ = new QMenu(this);
  menu_->setObjectName("Menu");
  QAction* item = menu_->addAction("Hello");
  item->setObjectName("MenuItem");
  connect(list_, &QTableWidget::cellDoubleClicked, this, &HeaderForm::PopUpCell);

  auto* ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  ok->setObjectName("OKButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void HeaderForm::PopUpCell(int row, int column) {
  const QTableWidgetItem* cell = list_->item(row, column);
  // A cell that holds no item gives no popup.
  if (!cell) return;
  QString text = cell->text();
  // Ampersands are doubled so the menu shows them as written instead of taking them as shortcut
  // marks; "a&b" is set as "a&&b".
  menu_->actions().front()->setText(text.replace('&', "&&"));
  const QRect rect = list_->visualItemRect(cell);
  // visualItemRect is in viewport coordinates, so it is mapped to the screen to open the popup at
  // the cell's top-left corner.
  menu_->popup(list_->viewport()->mapToGlobal(rect.topLeft()));
}

}  // namespace lark::console
