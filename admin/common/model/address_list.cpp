// IP choices, the address dialog's check and the address list commands.
#include "admin/common/model/address_list.h"

#include "userdb/names.h"

namespace lark::admin {

// Only the exact strings "A" and "D" match, so a lowercase "a", an empty action or any other text
// all read as Ignore.
IpChoice IpChoiceOf(std::string_view ipAction) {
  if (ipAction == "A") return IpChoice::AllowOnly;
  if (ipAction == "D") return IpChoice::Deny;
  return IpChoice::Ignore;
}

std::string IpActionOf(IpChoice choice) {
  switch (choice) {
    case IpChoice::AllowOnly:
      return "A";
    case IpChoice::Deny:
      return "D";
    case IpChoice::Ignore:
      break;
  }
  // Ignore breaks out of the switch to reach this line, and so does any value outside the three
  // cases, so the result is never empty.
  return "I";
}

bool AddressForm::Ok(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  // Only spaces and tabs are trimmed, so "  1.2.* " becomes "1.2.*"; a text of nothing but blanks
  // becomes an empty view and still goes through the pattern check.
  const std::string_view trimmed = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
  if (!userdb::ValidAddressPattern(trimmed)) {
    boxes_.Error("Invalid IP address: " + std::string(userdb::kAddressPatternRule) + ".");
    return false;
  }
  // The address is stored only after the check passes, so a refused text leaves Address() as it
  // was, which is empty after Clear().
  address_ = std::string(trimmed);
  return true;
}

bool AddAddress(NameList& addresses, AddressForm& form, AddressDialog& dialog) {
  form.Clear();
  // Clearing first means a cancelled dialog never carries an address over from an earlier showing,
  // and an empty address adds nothing.
  if (!dialog.RunAddressForm(form) || form.Address().empty()) return false;
  addresses.Add(form.Address());
  return true;
}

bool RemoveAddress(NameList& addresses, MessageBoxes& boxes) {
  const auto row = addresses.FirstSelected();
  if (!row) return false;
  // Only the first selected row is asked about and removed, even when several rows are selected.
  if (!boxes.Confirm("Remove IP Address " + addresses.Items()[*row])) return false;
  addresses.Remove(*row);
  return true;
}

}  // namespace lark::admin
