// The "IP Address" page of both administration programs: the radio buttons
// "Ignore IP Addresses", "Allow Only These" and "Deny These" at the left,
// the list "IP Addresses" with "Add..." and "Remove..." at the right. It
// reports to the program's manager (SetIpAction, SelectItems with its
// address list, AddAddress, RemoveAddress) and shows what the manager holds.
#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "admin/common/model/address_list.h"
#include "admin/common/qt/name_list_widget.h"

class QHBoxLayout;
class QPushButton;
class QRadioButton;

namespace lark::admin {

struct AddressControls {
  QRadioButton* choices[3] = {};  // in the order of IpChoice
  QListWidget* addresses = nullptr;
  QPushButton* add = nullptr;
  QPushButton* remove = nullptr;
  QHBoxLayout* row = nullptr;  // the page's content, for the caller to place
};

struct AddressPageEvents {
  std::function<void(IpChoice)> choose;
  std::function<void(std::vector<std::size_t> rows)> selected;
  std::function<void()> add;
  std::function<void()> remove;
};

// Makes the page's widgets in `page`; the events run in `context`'s
// lifetime.
AddressControls BuildAddressPage(QWidget* page, QObject* context, AddressPageEvents events);

// The same over `manager`, whose address list is `list`.
template <typename Manager, typename List>
AddressControls BuildAddressPage(QWidget* page, QObject* context, Manager& manager, List list) {
  return BuildAddressPage(page, context,
                          {[&manager](IpChoice choice) { manager.SetIpAction(choice); },
                           [&manager, list](std::vector<std::size_t> rows) { manager.SelectItems(list, rows); },
                           [&manager] { manager.AddAddress(); }, [&manager] { manager.RemoveAddress(); }});
}

// Shows the IP action (no button checked for none), the addresses, and
// whether the list and its buttons take input; without signals.
void ShowAddressPage(const AddressControls& page, std::optional<IpChoice> choice, const NameList& addresses,
                     bool enabled);

}  // namespace lark::admin
