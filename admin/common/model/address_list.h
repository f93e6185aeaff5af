// The address part of an access rule as both administration programs edit
// it: the three IP choices with their letters, the "IP Address" dialog's
// check of a pattern, and the commands "Add..." and "Remove..." on the
// address list.
#pragma once

#include <string>
#include <string_view>

#include "admin/common/model/name_list.h"
#include "console/model/message_boxes.h"

namespace lark::admin {

using console::MessageBoxes;

// "Ignore IP Addresses", "Allow Only These", "Deny These".
enum class IpChoice { Ignore, AllowOnly, Deny };

// "A" is AllowOnly, "D" Deny, anything else Ignore.
IpChoice IpChoiceOf(std::string_view ipAction);
// "I", "A" or "D".
std::string IpActionOf(IpChoice choice);

// The "IP Address" dialog without its widgets: "Ok" trims blanks and takes
// 1 to 255 characters of digits, ".", "*" and "?" (the server matches
// patterns against the dotted address, so nothing else could ever match);
// anything else is refused with a message and the dialog stays open.
class AddressForm {
 public:
  explicit AddressForm(MessageBoxes& boxes) : boxes_(boxes) {}

  // Before each showing: the edit is emptied.
  void Clear() { address_.clear(); }
  // "Ok" with the edit's text: true closes the dialog with Address().
  bool Ok(std::string_view text);
  const std::string& Address() const { return address_; }

 private:
  MessageBoxes& boxes_;
  std::string address_;
};

// Shows the "IP Address" dialog modally over the form: true when it
// closed with "Ok".
class AddressDialog {
 public:
  virtual ~AddressDialog() = default;
  virtual bool RunAddressForm(AddressForm& form) = 0;
};

// "Add...": the dialog emptied and shown; on "Ok" its address joins the
// list. True when one was added.
bool AddAddress(NameList& addresses, AddressForm& form, AddressDialog& dialog);

// "Remove...": with an address selected, asks "Remove IP Address " and the
// address; on Yes it leaves the list. True when one was removed.
bool RemoveAddress(NameList& addresses, MessageBoxes& boxes);

}  // namespace lark::admin
