// The "IP Address" page's widgets.
#include "admin/common/qt/address_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lark::admin {
namespace {

// The captions and object names are in the order of IpChoice, because index i is cast to IpChoice
// when a button is clicked.
constexpr const char* kCaptions[] = {"Ignore IP Addresses", "Allow Only These", "Deny These"};
constexpr const char* kNames[] = {"IgnoreButton", "AllowOnlyButton", "DenyButton"};

QPushButton* NewButton(QWidget* page, const char* caption, const char* name, QObject* context,
                       const std::function<void()>& clicked) {
  auto* button = new QPushButton(caption, page);
  button->setObjectName(name);
  // The lambda keeps its own copy of the handler because `clicked` refers into the events object,
  // which ends when BuildAddressPage returns.
  QObject::connect(button, &QPushButton::clicked, context, [clicked] { clicked(); });
  return button;
}

}  // namespace

AddressControls BuildAddressPage(QWidget* page, QObject* context, AddressPageEvents events) {
  AddressControls made;
  auto* radios = new QVBoxLayout;
  for (int i = 0; i < 3; ++i) {
    made.choices[i] = new QRadioButton(kCaptions[i], page);
    made.choices[i]->setObjectName(kNames[i]);
    radios->addWidget(made.choices[i]);
    // clicked is emitted for the operator's clicks but not for setChecked, so only the operator's
    // choices reach the manager.
    QObject::connect(made.choices[i], &QRadioButton::clicked, context,
                     [choose = events.choose, i] { choose(static_cast<IpChoice>(i)); });
  }
  radios->addStretch();
  made.addresses = NewNameList(page, "IPList");
  QListWidget* list = made.addresses;
  // Each change of selection sends every selected row; ShowNames blocks signals, so refilling the
  // list reports nothing back.
  QObject::connect(list, &QListWidget::itemSelectionChanged, context,
                   [list, selected = events.selected] { selected(SelectedRows(list)); });
  made.add = NewButton(page, "Add...", "AddIPButton", context, events.add);
  made.remove = NewButton(page, "Remove...", "RemoveIPButton", context, events.remove);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(made.add);
  buttons->addWidget(made.remove);
  auto* label = new QLabel("IP Addresses", page);
  label->setObjectName("IPLabel");
  auto* right = new QVBoxLayout;
  right->addWidget(label);
  right->addWidget(list, 1);
  right->addLayout(buttons);
  // The row has no parent widget; it belongs to whichever layout the caller puts it in.
  made.row = new QHBoxLayout;
  made.row->addLayout(radios);
  made.row->addLayout(right, 1);
  return made;
}

void ShowAddressPage(const AddressControls& page, std::optional<IpChoice> choice, const NameList& addresses,
                     bool enabled) {
  // With no choice checked the buttons leave their exclusive group for a
  // moment, so that none shows checked.
  for (int i = 0; i < 3; ++i) {
    QRadioButton* button = page.choices[i];
    // The blocker keeps setChecked from emitting toggled while the page shows the manager's state.
    const QSignalBlocker block(button);
    button->setAutoExclusive(false);
    // With no choice, no button is checked; with AllowOnly, only button 1 is checked.
    button->setChecked(choice && static_cast<int>(*choice) == i);
    button->setAutoExclusive(true);
  }
  ShowNames(page.addresses, addresses);
  // Only the list and its two buttons follow `enabled`; the radio buttons stay as they are.
  page.addresses->setEnabled(enabled);
  page.add->setEnabled(enabled);
  page.remove->setEnabled(enabled);
}

}  // namespace lark::admin
