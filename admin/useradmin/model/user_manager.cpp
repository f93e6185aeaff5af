// The User Manager's window state, events, save points and commands.
#include "admin/useradmin/model/user_manager.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "admin/common/model/data_folder.h"
#include "lark/hostapi.h"
#include "support/text.h"

namespace lark::admin {
namespace {

using View = UserManagerView;

// The rule of the Administrator page.
constexpr userdb::RuleKey kAdministratorRule{"PROFILE", "ADMINISTRATOR", ""};

// Where each sender moves names, and which mark a move sets.
struct MoveRoute {
  UserList from;
  UserList to;
  // True for the Administrator page's lists: the move sets ruleChanged_ instead of
  // membershipChanged_ and refreshes that page.
  bool administrator;
};
// Indexed by MoveSender, so the rows must stay in that enum's order. A button and its list move
// the same way. Example: RemoveButton (2) moves from MemberOf to NotMemberOf and sets
// membershipChanged_.
constexpr MoveRoute kMoveRoutes[] = {
    {UserList::NotMemberOf, UserList::MemberOf, false},         // AddButton
    {UserList::NotMemberOf, UserList::MemberOf, false},         // NotMemberOfList
    {UserList::MemberOf, UserList::NotMemberOf, false},         // RemoveButton
    {UserList::MemberOf, UserList::NotMemberOf, false},         // MemberOfList
    {UserList::AvailableGroups, UserList::AllowAccessTo, true},  // AdminAddButton
    {UserList::AvailableGroups, UserList::AllowAccessTo, true},  // AvailableGroupsList
    {UserList::AllowAccessTo, UserList::AvailableGroups, true},  // AdminRemoveButton
    {UserList::AllowAccessTo, UserList::AvailableGroups, true},  // AllowAccessToList
};

// The menu commands' handlers, in the order of UserCommand.
using Handler = void (UserManager::*)();

// A nonzero result from GetDLLVer is taken to mean no server is attached; the version numbers are
// not used.
bool NoServerAttached() {
  int32_t major = 0, minor = 0;
  return GetDLLVer(&major, &minor) != 0;
}

}  // namespace

UserManager::UserManager(userdb::UserDb& db, UserManagerView& view, UserManagerDialogs& dialogs,
                         console::MessageBoxes& boxes, console::FileChooser& files, UserManagerOptions options)
    : GuardedManager(db, boxes),
      view_(view),
      dialogs_(dialogs),
      files_(files),
      options_(std::move(options)),
      userForm_(db, boxes),
      groupForm_(db, boxes),
      fieldForm_(db, boxes, busy_),
      addressForm_(boxes) {
  // An empty serverStopped falls back to the library check, so tests can supply their own answer.
  if (!options_.serverStopped) options_.serverStopped = NoServerAttached;
}

void UserManager::ShowAll() { view_.Changed(View::kAll); }
void UserManager::ShowCommands() { view_.Changed(View::kCommands); }
void UserManager::CloseWindow() { view_.Close(); }

// ---- Opening and closing

void UserManager::Create() {
  // The alias is empty and the folder comes from DataFolder; opened_ keeps these arguments for the
  // reopen in Open.
  opened_ = {"", DataFolder(*options_.httpServ, options_.programDir), options_.registerAlias};
  // A refused open shows the folder and the reason, then EnterClosed empties everything so only
  // Open and Exit stay enabled.
  Guard([&] {
    if (OpenDatabase(opened_)) return;
    boxes_.Error(OpenFailureText(opened_.folder, db_.Reason()));
    EnterClosed();
  });
}

bool UserManager::OpenDatabase(const OpenArgs& args) {
  // A failure returns before any state changes, so open_ and the lists still describe the database
  // open before.
  if (!db_.OpenUserDB(args.alias, args.folder, "", args.registerAlias)) return false;
  open_ = true;
  page_ = UserPage::General;
  // Marks are dropped without storing; Open stores them first through SaveAllChanges.
  membershipChanged_ = ruleChanged_ = valuesChanged_ = false;
  customFields_ = db_.ListCustomFields();
  // Kept sorted: NewField appends and sorts again, and RefillFields builds the grid rows in this
  // order.
  std::sort(customFields_.begin(), customFields_.end());
  users_ = db_.LoginNames();
  // remembered_ is not changed here; FirstShow or a forced ChangeUser loads the user afterwards.
  current_ = users_.empty() ? -1 : 0;
  // While set, UserRowChanged only moves the row, so nothing is loaded before FirstShow.
  firstShow_ = true;
  view_.Changed(View::kAll);
  return true;
}

void UserManager::EnterClosed() {
  // Marks and lists are emptied too, so no later save point writes anything after the close.
  db_.CloseUserDB();
  open_ = false;
  users_.clear();
  current_ = -1;
  remembered_.clear();
  for (NameList& list : lists_) list.Clear();
  customFields_.clear();
  fieldRows_.clear();
  fieldRow_ = -1;
  allowAdmin_ = false;
  ipAction_ = IpChoice::Ignore;
  membershipChanged_ = ruleChanged_ = valuesChanged_ = false;
  firstShow_ = false;
  view_.Changed(View::kAll);
}

void UserManager::FirstShow() {
  Guard([&] {
    firstShow_ = false;
    if (!open_) return;
    // A single space sorts before letters and digits, so the nearest name is the first user; force
    // runs the steps even when remembered_ matches.
    ChangeUser(RowOfNearest(" "), true);
  });
}

// ---- The current user

bool UserManager::Enabled(UserCommand command) const {
  // While a routine with progress runs, every command is off, Exit included; with no database open
  // only Open and Exit remain.
  if (busy_.Busy()) return false;
  return open_ || command == UserCommand::Open || command == UserCommand::Exit;
}

std::string UserManager::CurrentUser() const {
  // An empty string stands for no current user, a row of -1 or past the list, and callers test for
  // it.
  return current_ >= 0 && current_ < static_cast<int>(users_.size()) ? users_[static_cast<std::size_t>(current_)]
                                                                     : std::string();
}

const NameList& UserManager::List(UserList list) const { return lists_[static_cast<int>(list)]; }

NameList& UserManager::ListRef(UserList list) { return lists_[static_cast<int>(list)]; }

int UserManager::RowOf(std::string_view name) const {
  const auto it = std::find(users_.begin(), users_.end(), name);
  return it == users_.end() ? -1 : static_cast<int>(it - users_.begin());
}

void UserManager::ReloadUsers() {
  users_ = db_.LoginNames();
  const int row = RowOf(remembered_);
  // The remembered user keeps its row if still listed; else the old row is clamped. Example:
  // current_ 7 with 5 names gives 4; with none it gives -1.
  current_ = row >= 0 ? row : std::min(current_, static_cast<int>(users_.size()) - 1);
  view_.Changed(View::kUsers | View::kCurrentUser);
}

int UserManager::RowOfNearest(std::string_view text) {
  const std::string name = db_.NearestLoginName(text);
  int row = RowOf(name);
  // An empty result skips the reload and leaves the row -1.
  if (row < 0 && !name.empty()) {
    // A user that another program added since the list was read.
    ReloadUsers();
    row = RowOf(name);
  }
  return row;
}

void UserManager::ChangeUser(int row, bool force) {
  // Row -1 gives an empty target, so moving from no user to no user only updates the row.
  const std::string target = row >= 0 ? users_[static_cast<std::size_t>(row)] : std::string();
  // A return to the remembered user, as after BackToRemembered, stores and loads nothing.
  if (!force && target == remembered_) {
    current_ = row;
    view_.Changed(View::kCurrentUser);
    return;
  }
  StoreMembership();
  // Membership is stored first; a refused value store puts the grid back before current_ moves, so
  // the unsaved text is not loaded over.
  if (!StoreValues()) {
    BackToRemembered();
    return;
  }
  current_ = row;
  LoadUser();
  view_.Changed(View::kCurrentUser | View::kGroups | View::kFields);
}

void UserManager::LoadUser() {
  RefillGroups();
  // Set between the refills: RefillGroups reads CurrentUser, RefillFields reads remembered_, and
  // both now name the same user.
  remembered_ = CurrentUser();
  RefillFields();
}

void UserManager::RefillGroups() {
  std::vector<std::string> members, others;
  const std::string user = CurrentUser();
  // An empty user or a failed read leaves both lists empty instead of half-filled.
  if (user.empty() || !db_.GetUserGroups(user, &members, &others)) members.clear(), others.clear();
  ListRef(UserList::MemberOf).Assign(std::move(members));
  ListRef(UserList::NotMemberOf).Assign(std::move(others));
}

void UserManager::RefillFields() {
  std::vector<userdb::FieldValue> values;
  if (!remembered_.empty()) db_.GetUserFieldValues(remembered_, &values);
  fieldRows_.clear();
  for (const std::string& name : customFields_) {
    // Every custom field gets a row; one with no stored value shows empty text. text and stored
    // start equal, so StoreValues sees no change.
    const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.field == name; });
    const std::string text = it == values.end() ? std::string() : it->text;
    fieldRows_.push_back({name, text, text});
  }
  const int rows = static_cast<int>(fieldRows_.size());
  // The selected row is kept where it fits. Example: 6 with 3 fields becomes 2, -1 with fields
  // becomes 0, no fields gives -1.
  fieldRow_ = rows == 0 ? -1 : std::clamp(fieldRow_, 0, rows - 1);
}

void UserManager::BackToRemembered() {
  // A vanished remembered user gives -1, so no row is current.
  current_ = RowOf(remembered_);
  view_.Changed(View::kCurrentUser);
}

void UserManager::ReturnAfterRebuild() {
  // A rebuild changes the field set, so names are read again; a surviving remembered user needs
  // only its grid rows rebuilt.
  users_ = db_.LoginNames();
  const int row = RowOf(remembered_);
  if (row >= 0) {
    current_ = row;
    RefillFields();
    view_.Changed(View::kUsers | View::kCurrentUser | View::kFields);
    return;
  }
  // Otherwise the grid first shows no current user, then the forced steps go to the nearest name
  // at or after the lost one.
  current_ = -1;
  view_.Changed(View::kUsers | View::kCurrentUser);
  ChangeUser(RowOfNearest(remembered_), true);
}

// ---- Save points

void UserManager::StoreMembership() {
  if (!membershipChanged_) return;
  // False when the user is gone: nothing to store then.
  if (!remembered_.empty()) db_.SetUserGroups(remembered_, List(UserList::MemberOf).Items());
  // Cleared even when nothing was written because remembered_ was empty.
  membershipChanged_ = false;
}

bool UserManager::StoreValues() {
  if (!valuesChanged_) return true;
  std::vector<userdb::FieldValue> changed;
  for (const FieldRow& row : fieldRows_) {
    // Only rows whose text differs from the last read or stored text are written.
    if (row.text != row.stored) changed.push_back({row.name, row.text});
  }
  if (!changed.empty() && !remembered_.empty() && !db_.SetUserFieldValues(remembered_, changed)) {
    const std::string reason = db_.Reason();
    // An exact nearest match means the user still exists, so the failure is a value that did not
    // convert; texts and the mark stay for another try.
    if (db_.NearestLoginName(remembered_) == remembered_) {
      boxes_.Error("Unable to store the custom fields of " + remembered_ + ": " + reason + ".");
      return false;
    }
    // The user is gone; so are its values.
  }
  // Reached after a successful write or when the user is gone; every row now counts as stored.
  for (FieldRow& row : fieldRows_) row.stored = row.text;
  valuesChanged_ = false;
  return true;
}

void UserManager::StoreRule() {
  if (!ruleChanged_) return;
  // The rule is written whole from the page: the allow mark as 1 or 0, the allowed groups, the IP
  // action and the addresses.
  db_.SetAccess(kAdministratorRule, allowAdmin_ ? 1 : 0, List(UserList::AllowAccessTo).Items(),
                IpActionOf(ipAction_), List(UserList::Addresses).Items());
  ruleChanged_ = false;
}

bool UserManager::SaveAllChanges() {
  // With no database open nothing is pending, since EnterClosed cleared the marks.
  if (!open_) return true;
  StoreMembership();
  // Membership and rule are written before the values, so they are stored even when a value
  // refuses and false is returned.
  StoreRule();
  return StoreValues();
}

// ---- Events

void UserManager::UserRowChanged(int row) {
  Guard([&] {
    if (!Editable() || row < 0 || row >= static_cast<int>(users_.size())) return;
    // Before FirstShow the row moves with no steps, so early row changes from the grid load
    // nothing.
    if (firstShow_) {
      current_ = row;
      return;
    }
    ChangeUser(row, false);
  });
}

void UserManager::Search(std::string_view text) {
  Guard([&] {
    if (!Editable() || firstShow_ || users_.empty()) return;
    // The text is upper-cased before the lookup. Example: "sm" looks for the first name at or
    // after "SM".
    ChangeUser(RowOfNearest(UpperAscii(text)), false);
  });
}

void UserManager::SelectItems(UserList list, std::span<const std::size_t> rows) { ListRef(list).Select(rows); }

void UserManager::Move(MoveSender sender) {
  if (!Editable()) return;
  const MoveRoute& route = kMoveRoutes[static_cast<int>(sender)];
  // When MoveSelected reports no move, no mark is set and the view is left alone.
  if (!MoveSelected(ListRef(route.from), ListRef(route.to))) return;
  (route.administrator ? ruleChanged_ : membershipChanged_) = true;
  view_.Changed(route.administrator ? View::kAdministrator : View::kGroups);
}

void UserManager::SelectFieldRow(int row) { fieldRow_ = row; }

void UserManager::EditValue(int row, std::string text) {
  if (!Editable() || row < 0 || row >= static_cast<int>(fieldRows_.size())) return;
  fieldRows_[static_cast<std::size_t>(row)].text = std::move(text);
  valuesChanged_ = true;
}

void UserManager::PageSelected(UserPage page) {
  page_ = page;
  // Each visit to the Administrator page reloads the rule from the database.
  if (page == UserPage::Administrator) ShowAdministrator();
}

void UserManager::AdministratorTabClicked() {
  if (page_ == UserPage::Administrator) ShowAdministrator();
}

void UserManager::ShowAdministrator() {
  Guard([&] {
    if (!Editable()) return;
    // Pending rule changes are written first so the reload does not discard them.
    StoreRule();
    userdb::AccessRule rule;
    const bool found = db_.GetAccess(kAdministratorRule, &rule);
    ListRef(UserList::AllowAccessTo).Assign(std::move(rule.groups));
    ListRef(UserList::AvailableGroups).Assign(std::move(rule.otherGroups));
    ListRef(UserList::Addresses).Assign(std::move(rule.addresses));
    // Allowed only when GetAccess found the rule and it enforces.
    allowAdmin_ = found && rule.enforce;
    // Through SetIpAction, so loading the page also sets ruleChanged_ and refreshes it.
    SetIpAction(IpChoiceOf(rule.ipAction));
  });
}

void UserManager::SetAllowAdministrator(bool allow) {
  allowAdmin_ = allow;
  ruleChanged_ = true;
}

void UserManager::SetIpAction(IpChoice choice) {
  // The radio buttons' handler: showing the page runs it too, so a visit
  // always marks the rule.
  ipAction_ = choice;
  ruleChanged_ = true;
  view_.Changed(View::kAdministrator);
}

void UserManager::AddAddress() {
  Guard([&] {
    if (!AddressesEnabled()) return;
    if (!admin::AddAddress(ListRef(UserList::Addresses), addressForm_, dialogs_)) return;
    // Only an address actually added marks the rule.
    ruleChanged_ = true;
    view_.Changed(View::kAdministrator);
  });
}

void UserManager::RemoveAddress() {
  Guard([&] {
    if (!AddressesEnabled()) return;
    if (!admin::RemoveAddress(ListRef(UserList::Addresses), boxes_)) return;
    ruleChanged_ = true;
    view_.Changed(View::kAdministrator);
  });
}

bool UserManager::CloseRequested() {
  // busy_ decides first: a close during a routine with progress is refused here and carried out
  // later through the view's Close.
  if (!busy_.AllowClose()) return false;
  if (!open_) return true;
  try {
    if (SaveAllChanges()) return true;
    // A value that did not convert can still be given up by the operator to close.
    return boxes_.Confirm("Close without storing the custom field values of " + remembered_ + "?");
  } catch (const std::exception& e) {
    boxes_.Error(e.what());
    return boxes_.Confirm("Close without storing the changes?");
  }
}

// ---- Commands

void UserManager::Command(UserCommand command) {
  // Indexed by UserCommand, so the entries must follow that enum's order and number
  // kUserCommandCount.
  static constexpr Handler kHandlers[kUserCommandCount] = {
      &UserManager::SaveAll,     &UserManager::Open,        &UserManager::Exit,
      &UserManager::NewUser,     &UserManager::DeleteUser,  &UserManager::ChangePassword,
      &UserManager::Find,        &UserManager::NewGroup,    &UserManager::DeleteGroup,
      &UserManager::NewField,    &UserManager::EditField,   &UserManager::DeleteField,
  };
  if (!Enabled(command)) return;
  const Handler handler = kHandlers[static_cast<int>(command)];
  // handler is captured by value, so Guard calls the chosen member on this.
  Guard([this, handler] { (this->*handler)(); });
}

void UserManager::SaveAll() { SaveAllChanges(); }

void UserManager::Open() {
  // Pending changes are stored before anything else; a refused value cancels the Open.
  if (!SaveAllChanges()) return;
  // opened_.alias is always empty, so this holds while opened_ came from Create with registerAlias
  // set; a folder chosen here clears it, and later choosers start in that folder.
  const bool byAlias = opened_.registerAlias && opened_.alias.empty();
  const auto file = files_.ChooseFile(byAlias ? options_.programDir + "Data/" : opened_.folder);
  if (!file) return;
  // The folder is the path up to and including its last '/'. Example: "/srv/data/USERS.DB" gives
  // "/srv/data/"; a path without '/' gives "".
  const OpenArgs chosen{"", file->substr(0, file->rfind('/') + 1), false};
  if (OpenDatabase(chosen)) {
    opened_ = chosen;
    FirstShow();
    return;
  }
  boxes_.Error(OpenFailureText(chosen.folder, db_.Reason()));
  // Copied before the reopen, which can change remembered_ through ChangeUser.
  const std::string back = remembered_;
  // open_ still tells whether the old database was open; it is reopened with its earlier
  // arguments, and if that fails too or none was open, the module closes.
  if (open_ && OpenDatabase(opened_)) {
    // Cleared because the forced ChangeUser below does the work of FirstShow.
    firstShow_ = false;
    ChangeUser(RowOfNearest(back), true);
    return;
  }
  EnterClosed();
}

void UserManager::Exit() { view_.Close(); }

void UserManager::NewUser() {
  userForm_.PrepareNewUser();
  if (!dialogs_.RunUserForm(userForm_)) return;
  ReloadUsers();
  // The new name is looked up in the reloaded list; the steps store the user shown before and load
  // the new one.
  ChangeUser(RowOf(userForm_.stored()), false);
}

void UserManager::DeleteUser() {
  const std::string name = CurrentUser();
  if (name.empty() || !boxes_.Confirm("Delete User " + name + "?")) return;
  db_.DeleteUser(name);
  // Pending marks of the deleted user are dropped so the steps do not try to store them.
  if (name == remembered_) membershipChanged_ = valuesChanged_ = false;
  const int row = current_;
  users_ = db_.LoginNames();
  // The same row stays current, clamped to the shorter list. Example: deleting row 4 of 5 names
  // leaves 4 names and row 3.
  current_ = users_.empty() ? -1 : std::min(row, static_cast<int>(users_.size()) - 1);
  view_.Changed(View::kUsers | View::kCurrentUser);
  // Forced, so the user now in that row is loaded whatever remembered_ holds.
  ChangeUser(current_, true);
}

void UserManager::ChangePassword() {
  const std::string name = CurrentUser();
  if (name.empty()) return;
  userForm_.PrepareChangePassword(name);
  dialogs_.RunUserForm(userForm_);
}

void UserManager::Find() {
  if (const auto text = dialogs_.RunFind()) Search(*text);
}

void UserManager::NewGroup() {
  if (!dialogs_.RunGroupForm(groupForm_)) return;
  // Pending moves are stored before the refill so it does not throw them away.
  StoreMembership();
  RefillGroups();
  view_.Changed(View::kGroups);
}

void UserManager::DeleteGroup() {
  NameList& others = ListRef(UserList::NotMemberOf);
  // Only the first selected group of "Not Member Of:" can be deleted; without a selection nothing
  // happens.
  const auto row = others.FirstSelected();
  if (!row) return;
  const std::string name = others.Items()[*row];
  if (!boxes_.Confirm("Delete Group " + name + "?")) return;
  others.Remove(*row);
  view_.Changed(View::kGroups);
  db_.DeleteGroup(name);
}

bool UserManager::ServerStopped() {
  // A running server gets a warning and the command stops there.
  if (options_.serverStopped()) return true;
  boxes_.Warning(kStopServerText);
  return false;
}

void UserManager::NewField() {
  // The server check comes before storing, so a running server leaves pending changes untouched.
  if (!ServerStopped() || !SaveAllChanges()) return;
  fieldForm_.PrepareNew();
  dialogs_.RunFieldForm(fieldForm_);
  // Once the rebuild left the database closed, nothing more is refreshed.
  if (!db_.IsOpen()) return;
  if (fieldForm_.added()) {
    // The new name is added in sorted place; ReturnAfterRebuild then rebuilds the grid rows from
    // customFields_.
    customFields_.push_back(fieldForm_.name());
    std::sort(customFields_.begin(), customFields_.end());
  }
  if (fieldForm_.rebuilt()) ReturnAfterRebuild();
}

void UserManager::EditField() {
  // Unlike NewField and DeleteField, no server check or save point runs here.
  if (fieldRow_ < 0 || fieldRow_ >= static_cast<int>(customFields_.size())) return;
  const std::string name = customFields_[static_cast<std::size_t>(fieldRow_)];
  char letter = 0;
  if (!db_.GetFieldAccess(name, &letter)) {
    boxes_.Error(db_.Reason());
    return;
  }
  fieldForm_.PrepareEdit(name, letter);
  dialogs_.RunFieldForm(fieldForm_);
}

void UserManager::DeleteField() {
  if (!ServerStopped() || !SaveAllChanges()) return;
  if (fieldRow_ < 0 || fieldRow_ >= static_cast<int>(customFields_.size())) return;
  const std::string name = customFields_[static_cast<std::size_t>(fieldRow_)];
  if (!boxes_.Confirm("Delete Field " + name + "?")) return;
  bool deleted = false;
  try {
    {
      // The busy scope ends before any error box, so the program is no longer busy while a message
      // shows.
      const BusyState::Scope busy(busy_);
      deleted = db_.DeleteUserField(name);
    }
    if (!deleted) boxes_.Error(db_.Reason());
  } catch (const userdb::DbError& e) {
    // Shown as for a rebuild: a warning to stop the server when USERS is in use elsewhere,
    // otherwise the error.
    ShowRebuildError(boxes_, db_, e);
  }
  if (!db_.IsOpen()) return;
  // Erased only when deleted; ReturnAfterRebuild runs either way to read names and field values
  // again.
  if (deleted) customFields_.erase(std::find(customFields_.begin(), customFields_.end(), name));
  ReturnAfterRebuild();
}

}  // namespace lark::admin
