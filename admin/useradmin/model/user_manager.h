// The User Manager's main window "Users and Groups" without its widgets
// (TMain): the user grid as the list of login names with its current row,
// the group lists of the General page, the custom-field grid, the
// Administrator page's rule, the custom-field list, the remembered user,
// the three change marks, the first-show mark, the save points, the menus'
// commands and every message. The window shows what this holds and hands
// every event to it; tests drive it directly.
//
// The grid's current row is the current user. A move to another user runs
// the change-of-user steps: the pending membership and custom-field values
// of the user shown before are stored (while that user exists), then the
// group lists, the remembered user and the custom-field grid follow the new
// one. A custom-field value that does not convert is named in an error box,
// nothing of that user is written, and the grid goes back to the
// remembered user with the text and the mark kept. Every error the routines
// let through is shown in an error box by the handler that ran into it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "admin/common/model/address_list.h"
#include "admin/common/model/busy_state.h"
#include "admin/common/model/guarded_manager.h"
#include "admin/common/model/name_list.h"
#include "admin/useradmin/model/user_manager_dialogs.h"
#include "console/model/message_boxes.h"
#include "platform/ini_file.h"
#include "userdb/user_routines.h"

namespace lark::admin {

enum class UserPage { General, CustomFields, Administrator };

// The menu commands.
enum class UserCommand {
  SaveAll,
  Open,
  Exit,
  NewUser,
  DeleteUser,
  ChangePassword,
  Find,
  NewGroup,
  DeleteGroup,
  NewField,
  EditField,
  DeleteField,
};
inline constexpr int kUserCommandCount = 12;

enum class UserList { NotMemberOf, MemberOf, AvailableGroups, AllowAccessTo, Addresses };

// Who asked for a move of group names: a button, or a click in a list (a
// double click on the General page, a single click on the Administrator
// page).
enum class MoveSender {
  AddButton,
  NotMemberOfList,
  RemoveButton,
  MemberOfList,
  AdminAddButton,
  AvailableGroupsList,
  AdminRemoveButton,
  AllowAccessToList,
};

// A row of the custom-field grid: the field, the text shown and the text
// last read or stored.
struct FieldRow {
  std::string name;
  std::string text;
  std::string stored;
};

class UserManagerView {
 public:
  enum Part : unsigned {
    kUsers = 1,           // the login names
    kCurrentUser = 2,     // the grid's current row
    kGroups = 4,          // "Not Member Of:" and "Member Of:"
    kFields = 8,          // the custom-field grid
    kAdministrator = 16,  // the Administrator page
    kPage = 32,           // the notebook page
    kCommands = 64,       // what is enabled
    kAll = 127,
  };
  virtual ~UserManagerView() = default;
  // Shows those parts again. A refill never reports back as the operator's
  // doing (the view's signals are blocked meanwhile).
  virtual void Changed(unsigned parts) = 0;
  // Closes the main window as its close box does: a close that waited for
  // a routine with progress.
  virtual void Close() = 0;
};

struct UserManagerOptions {
  platform::IniFile* httpServ = nullptr;  // HTTPSERV.INI, read for DataDir
  std::string programDir;                 // the program folder, with "/"
  bool registerAlias = true;              // the start adds the alias LARKSPIRE
  // Whether no server is attached to this process's server interface
  // library; empty: its GetDLLVer.
  std::function<bool()> serverStopped;
};

class UserManager : private GuardedManager {
 public:
  UserManager(userdb::UserDb& db, UserManagerView& view, UserManagerDialogs& dialogs,
              console::MessageBoxes& boxes, console::FileChooser& files, UserManagerOptions options);

  // The window's creation: DataDir read and the database opened; when it
  // does not open, an error box gives the folder and the reason, and only
  // "Open..." and "E&xit" work.
  void Create();
  // The window's first showing: the grid goes to the first user, whose
  // steps run.
  void FirstShow();

  // ---- What the window shows
  bool IsOpen() const { return open_; }
  bool Busy() const { return busy_.Busy(); }
  bool Enabled(UserCommand command) const;
  // Whether the lists, grids and buttons take input.
  bool Editable() const { return open_ && !busy_.Busy(); }
  const std::vector<std::string>& Users() const { return users_; }
  int CurrentRow() const { return current_; }
  std::string CurrentUser() const;
  const std::string& RememberedUser() const { return remembered_; }
  const NameList& List(UserList list) const;
  const std::vector<std::string>& CustomFields() const { return customFields_; }
  const std::vector<FieldRow>& FieldRows() const { return fieldRows_; }
  int FieldRowSelected() const { return fieldRow_; }
  UserPage Page() const { return page_; }
  bool AllowAdministrator() const { return allowAdmin_; }
  IpChoice IpAction() const { return ipAction_; }
  // The address list, "Add..." and "Remove...": unless "Ignore IP
  // Addresses".
  bool AddressesEnabled() const { return Editable() && ipAction_ != IpChoice::Ignore; }
  bool MembershipChanged() const { return membershipChanged_; }
  bool RuleChanged() const { return ruleChanged_; }
  bool ValuesChanged() const { return valuesChanged_; }
  bool FirstShowPending() const { return firstShow_; }
  BusyState& busy() { return busy_; }

  // ---- What the operator does
  // The grid's change of current row.
  void UserRowChanged(int row);
  // The search line and the letter buttons: the first user at or after the
  // text upper-cased, else the last.
  void Search(std::string_view text);
  void SelectItems(UserList list, std::span<const std::size_t> rows);
  void Move(MoveSender sender);
  void SelectFieldRow(int row);
  void EditValue(int row, std::string text);
  // A page selected, and a click on the tab bar while "Administrator" is
  // selected: either shows the administrator rule.
  void PageSelected(UserPage page);
  void AdministratorTabClicked();
  void SetAllowAdministrator(bool allow);
  void SetIpAction(IpChoice choice);
  void AddAddress();
  void RemoveAddress();
  void Command(UserCommand command);
  // A close request (the close box, "E&xit"): true when the window may
  // close. It stores what is pending; one that waits for a routine with
  // progress is carried out through the view's Close afterwards.
  bool CloseRequested();

 private:
  struct OpenArgs {
    std::string alias;
    std::string folder;
    bool registerAlias = false;
  };

  void SaveAll();
  void Open();
  void Exit();
  void NewUser();
  void DeleteUser();
  void ChangePassword();
  void Find();
  void NewGroup();
  void DeleteGroup();
  void NewField();
  void EditField();
  void DeleteField();

  // GuardedManager: a module closed by a failed reopen leaves only
  // "Open..." and "E&xit".
  void ShowAll() override;
  void ShowCommands() override;
  void EnterClosed() override;
  void CloseWindow() override;
  NameList& ListRef(UserList list);
  bool OpenDatabase(const OpenArgs& args);
  int RowOf(std::string_view name) const;
  // The row of the first user at or after the text, else of the last.
  int RowOfNearest(std::string_view text);
  void ReloadUsers();
  // The change-of-user steps for a move to `row`; a move to the
  // remembered user itself runs none unless forced.
  void ChangeUser(int row, bool force);
  void LoadUser();
  void RefillGroups();
  void RefillFields();
  void BackToRemembered();
  void ReturnAfterRebuild();
  void ShowAdministrator();
  void StoreMembership();
  bool StoreValues();
  void StoreRule();
  // Every pending change; false (after its error box) when a custom-field
  // value did not convert.
  bool SaveAllChanges();
  bool ServerStopped();

  UserManagerView& view_;
  UserManagerDialogs& dialogs_;
  console::FileChooser& files_;
  UserManagerOptions options_;
  UserForm userForm_;
  GroupForm groupForm_;
  FieldForm fieldForm_;
  AddressForm addressForm_;

  OpenArgs opened_;
  std::vector<std::string> users_;
  int current_ = -1;
  std::string remembered_;
  NameList lists_[5];
  std::vector<std::string> customFields_;
  std::vector<FieldRow> fieldRows_;
  int fieldRow_ = -1;
  UserPage page_ = UserPage::General;
  bool allowAdmin_ = false;
  IpChoice ipAction_ = IpChoice::Ignore;
  bool membershipChanged_ = false;
  bool ruleChanged_ = false;
  bool valuesChanged_ = false;
  bool firstShow_ = true;
};

}  // namespace lark::admin
