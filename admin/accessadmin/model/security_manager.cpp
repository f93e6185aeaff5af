// The Security Manager's window state, events, save points and commands.
#include "admin/accessadmin/model/security_manager.h"

#include <exception>

#include "admin/accessadmin/model/site_folders.h"
#include "admin/common/model/data_folder.h"

namespace lark::admin {
namespace {

using View = SecurityManagerView;

// Where each sender moves names; every move is of groups or of users.
struct MoveRoute {
  SecurityList from;
  SecurityList to;
  unsigned part;
};
// Indexed by the SecurityMove value, so the rows must stay in that enum's order: UsersAddButton is
// value 4 and takes the fifth row, which moves AvailableUsers into AllowedUsers.
constexpr MoveRoute kMoveRoutes[] = {
    {SecurityList::AvailableGroups, SecurityList::AllowedGroups, View::kRule},   // GroupsAddButton
    {SecurityList::AvailableGroups, SecurityList::AllowedGroups, View::kRule},   // AvailableGroupsList
    {SecurityList::AllowedGroups, SecurityList::AvailableGroups, View::kRule},   // GroupsRemoveButton
    {SecurityList::AllowedGroups, SecurityList::AvailableGroups, View::kRule},   // AllowedGroupsList
    {SecurityList::AvailableUsers, SecurityList::AllowedUsers, View::kUsers},    // UsersAddButton
    {SecurityList::AvailableUsers, SecurityList::AllowedUsers, View::kUsers},    // AvailableUsersList
    {SecurityList::AllowedUsers, SecurityList::AvailableUsers, View::kUsers},    // UsersRemoveButton
    {SecurityList::AllowedUsers, SecurityList::AvailableUsers, View::kUsers},    // AllowedUsersList
};

// The radio button of a stored IP action: only the three letters as the
// server reads them.
std::optional<IpChoice> ExactChoice(std::string_view action) {
  // Any other text, blank or lowercase included, gives no choice, so no radio button is checked
  // and IpActionNotice explains the refusal.
  if (action == "A" || action == "D" || action == "I") return IpChoiceOf(action);
  return std::nullopt;
}

}  // namespace

SecurityManager::SecurityManager(userdb::UserDb& db, SecurityManagerView& view, AddressDialog& dialog,
                                 console::MessageBoxes& boxes, SecurityManagerOptions options)
    : GuardedManager(db, boxes), view_(view), dialog_(dialog), options_(std::move(options)), addressForm_(boxes) {}

void SecurityManager::ShowAll() { view_.Changed(View::kAll); }
void SecurityManager::ShowCommands() { view_.Changed(View::kCommands); }
void SecurityManager::CloseWindow() { view_.Close(); }

// ---- Opening and closing

void SecurityManager::Create() {
  // A failed open still reads the drive list, so the tree stays browsable while Enabled leaves
  // only Exit.
  Guard([&] {
    const std::string folder = DataFolder(*options_.httpServ, options_.programDir);
    open_ = db_.OpenUserDB("", folder, "", false);
    if (!open_) boxes_.Error(OpenFailureText(folder, db_.Reason()));
    drives_ = DriveFolders(*options_.httpServ, options_.programDir);
    view_.Changed(View::kAll);
  });
  // Selects the document root, which DriveFolders always lists first; if the guarded block stopped
  // before the list was read, the range check in DriveChosen makes this do nothing.
  DriveChosen(0);
}

void SecurityManager::EnterClosed() {
  // The shown rule is dropped without storing, since there is no database to write it to.
  db_.CloseUserDB();
  open_ = false;
  ClearRule();
  view_.Changed(View::kAll);
}

bool SecurityManager::Enabled(SecurityCommand command) const {
  // While a routine with progress runs, even Exit is disabled.
  if (busy_.Busy()) return false;
  return open_ || command == SecurityCommand::Exit;
}

// ---- The rule shown

void SecurityManager::ClearRule() {
  // Resets to what a fresh rule would show: enforced, Ignore and no lists. The stored action
  // matches the choice, so IpActionNotice stays empty, and with the change mark false StoreRule
  // writes nothing for a folder without a key.
  resource_.clear();
  enforce_ = true;
  ipChoice_ = IpChoice::Ignore;
  storedIpAction_ = IpActionOf(IpChoice::Ignore);
  droppedAddress_.clear();
  for (NameList& list : lists_) list.Clear();
  ruleChanged_ = usersLoaded_ = false;
}

void SecurityManager::LoadRule() {
  userdb::AccessRule rule;
  // found only sets the change mark below; the lists and flags are taken from rule either way.
  const bool found = db_.GetAccess(Key(), &rule);
  ListRef(SecurityList::AllowedGroups).Assign(std::move(rule.groups));
  ListRef(SecurityList::AvailableGroups).Assign(std::move(rule.otherGroups));
  ListRef(SecurityList::Addresses).Assign(std::move(rule.addresses));
  enforce_ = rule.enforce;
  storedIpAction_ = rule.ipAction;
  ipChoice_ = ExactChoice(rule.ipAction);
  droppedAddress_ = rule.droppedAddress;
  // A missing rule is created with what is shown; an existing one is
  // rewritten only after an edit.
  ruleChanged_ = !found;
  // The user lists are read only while their page shows; clearing them otherwise leaves
  // usersLoaded_ false, so StoreRule keeps the users already stored.
  if (page_ == SecurityPage::Users) {
    LoadUsers();
  } else {
    ClearUsers();
  }
}

void SecurityManager::LoadUsers() {
  std::vector<std::string> allowed, others;
  {
    // The scope covers only the read, so Busy disables commands and input during it, and the lists
    // are filled after it ends.
    const BusyState::Scope busy(busy_);
    db_.GetAccessUsers(Key(), &allowed, &others, true);
  }
  ListRef(SecurityList::AllowedUsers).Assign(std::move(allowed));
  ListRef(SecurityList::AvailableUsers).Assign(std::move(others));
  usersLoaded_ = true;
  view_.Changed(View::kUsers);
}

void SecurityManager::ClearUsers() {
  ListRef(SecurityList::AllowedUsers).Clear();
  ListRef(SecurityList::AvailableUsers).Clear();
  usersLoaded_ = false;
}

void SecurityManager::StoreRule() {
  // Nothing is written unless the rule is marked, the database is open and the folder has a key.
  if (!ruleChanged_ || !open_ || resource_.empty()) return;
  // With no radio button checked, the action is written blank.
  const std::string action = ipChoice_ ? IpActionOf(*ipChoice_) : std::string();
  db_.SetAccess(Key(), enforce_ ? 1 : 0, List(SecurityList::AllowedGroups).Items(), action,
                List(SecurityList::Addresses).Items());
  // Users are written only when they were read, so a rule edited without visiting "Users" keeps
  // its stored users.
  if (usersLoaded_) db_.SetAccessUsers(Key(), List(SecurityList::AllowedUsers).Items());
  // The stored action now mirrors the choice, so the notice disappears; the dropped address is
  // cleared because the address list just written no longer holds it.
  storedIpAction_ = action;
  droppedAddress_.clear();
  ruleChanged_ = false;
  view_.Changed(View::kRule);
}

void SecurityManager::MarkChanged(unsigned parts) {
  ruleChanged_ = true;
  view_.Changed(parts);
}

std::string SecurityManager::IpActionNotice() const {
  // For example, a stored "X" with no button checked gives: The stored IP action is "X": ... Once
  // the operator checks a button, ipChoice_ is set and the notice goes, though storedIpAction_
  // changes only when the rule is stored.
  if (resource_.empty() || ipChoice_ || ExactChoice(storedIpAction_)) return {};
  std::string text = "The stored IP action is ";
  if (storedIpAction_.empty()) {
    text += "blank";
  } else {
    text.append("\"").append(storedIpAction_).append("\"");
  }
  text += ": the server refuses every address for this folder until one of the choices above is checked.";
  return text;
}

std::string SecurityManager::DroppedAddressNotice() const {
  if (resource_.empty() || droppedAddress_.empty()) return {};
  std::string text = "The stored address list ends with \"";
  text.append(droppedAddress_);
  text += "\" without a terminator: the server still matches it, but storing this rule after an edit drops it "
          "(\"Add...\" adds it again).";
  return text;
}

// ---- Events

void SecurityManager::DriveChosen(int index) {
  // An index outside the list is ignored, as is any choice while a routine with progress runs.
  if (!Browsable() || index < 0 || index >= static_cast<int>(drives_.size())) return;
  drive_ = index;
  root_ = drives_[static_cast<std::size_t>(index)];
  view_.Changed(View::kDrives);
  // Selecting the root goes through FolderSelected, so the previous folder's marked rule is stored
  // first.
  FolderSelected(root_);
}

void SecurityManager::FolderSelected(std::string_view folder) {
  Guard([&] {
    if (!Browsable()) return;
    // The store comes first; if it throws, the rest of the block is skipped and the previous
    // folder and its rule stay shown.
    StoreRule();
    ClearRule();
    folder_ = std::string(folder);
    // Shown once cleared and before the key check, so a refused folder shows no rule.
    view_.Changed(View::kAll);
    if (!open_) return;
    FolderRuleKey key = RuleKeyOfFolder(folder_);
    // resource_ stays empty, so Editable is false and the page takes no input.
    if (key.refusal) {
      boxes_.Error(KeyRefusalText(folder_, *key.refusal));
      return;
    }
    resource_ = std::move(key.resource);
    LoadRule();
    view_.Changed(View::kAll);
  });
}

void SecurityManager::PageSelected(SecurityPage page) {
  Guard([&] {
    // page_ is set before the checks, so a later LoadRule still sees "Users" as the page shown.
    page_ = page;
    if (page != SecurityPage::Users || !Editable()) return;
    // The lists as the operator left them stay while they are the rule's.
    if (usersLoaded_ && ruleChanged_) return;
    LoadUsers();
  });
}

void SecurityManager::SetEnforce(bool enforce) {
  if (!Editable()) return;
  enforce_ = enforce;
  MarkChanged(View::kRule);
}

void SecurityManager::SetIpAction(IpChoice choice) {
  if (!Editable()) return;
  ipChoice_ = choice;
  MarkChanged(View::kRule);
}

void SecurityManager::SelectItems(SecurityList list, std::span<const std::size_t> rows) { ListRef(list).Select(rows); }

void SecurityManager::Move(SecurityMove sender) {
  if (!Editable()) return;
  const MoveRoute& route = kMoveRoutes[static_cast<int>(sender)];
  // User moves are ignored until the lists are read; StoreRule would not write them anyway.
  if (route.part == View::kUsers && !usersLoaded_) return;
  // Only a move that took place sets the mark, so an empty selection leaves the rule unmarked.
  if (MoveSelected(ListRef(route.from), ListRef(route.to))) MarkChanged(route.part);
}

void SecurityManager::AddAddress() {
  Guard([&] {
    // An unset choice compares unequal to Ignore, so the address list is usable for a rule whose
    // stored action checks no button.
    if (!AddressesEnabled()) return;
    if (admin::AddAddress(ListRef(SecurityList::Addresses), addressForm_, dialog_)) MarkChanged(View::kRule);
  });
}

void SecurityManager::RemoveAddress() {
  Guard([&] {
    if (!AddressesEnabled()) return;
    if (admin::RemoveAddress(ListRef(SecurityList::Addresses), boxes_)) MarkChanged(View::kRule);
  });
}

void SecurityManager::Command(SecurityCommand command) {
  // A command that is disabled (busy, or database closed for anything but Exit) is dropped here as
  // well as in the menu.
  if (!Enabled(command)) return;
  Guard([&] {
    if (command == SecurityCommand::SaveAll) {
      StoreRule();
    } else {
      // Exit stores nothing itself: Close leads to the window's close event, and CloseRequested
      // stores there.
      view_.Close();
    }
  });
}

bool SecurityManager::CloseRequested() {
  // busy_ decides first whether the close may go ahead now; a refusal leaves the window open.
  if (!busy_.AllowClose()) return false;
  try {
    StoreRule();
    return true;
  } catch (const std::exception& e) {
    boxes_.Error(e.what());
    return boxes_.Confirm("Close without storing the rule of " + folder_ + "?");
  }
}

}  // namespace lark::admin
