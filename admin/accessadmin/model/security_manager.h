// The Security Manager's main window "Security Manager" without its
// widgets (TMain): the drive list and the folder selected in the tree, the
// access rule of that folder as the page "Security" shows it ("Enforce
// Security", the inner pages "Groups", "Users" and "IP Address"), the
// change mark, the users-loaded mark, the menu's commands and every
// message. The window shows what this holds and hands every event to it;
// tests drive it directly and select folders by path.
//
// A folder's rule is the server's: module "SERVER", the folder key of the
// folder (links resolved, upper-cased, one trailing "/"), action "GET".
// Selecting a folder stores the rule shown when it is marked changed, then
// loads the new folder's rule. Loading marks the rule changed only when it
// does not exist, so every folder visited gets a rule (enforced, "I", no
// groups, no users) while an existing one is rewritten only after the
// operator's edits. An IP action other than exactly "A", "D" or "I" checks
// no radio button and is stored blank (the server refuses every address
// for either) until the operator checks one. The user lists are read with
// progress when "Users" shows, except while they are loaded for the rule
// shown and it is marked changed; they are stored only when loaded.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "admin/common/model/address_list.h"
#include "admin/common/model/busy_state.h"
#include "admin/common/model/guarded_manager.h"
#include "admin/common/model/name_list.h"
#include "console/model/message_boxes.h"
#include "platform/ini_file.h"
#include "userdb/user_routines.h"

namespace lark::admin {

// The inner pages of "Security".
enum class SecurityPage { Groups, Users, IpAddress };

// The menu commands.
enum class SecurityCommand { SaveAll, Exit };
inline constexpr int kSecurityCommandCount = 2;

enum class SecurityList { AvailableGroups, AllowedGroups, AvailableUsers, AllowedUsers, Addresses };

// Who asked for a move of names: a button, or a double click in a list.
enum class SecurityMove {
  GroupsAddButton,
  AvailableGroupsList,
  GroupsRemoveButton,
  AllowedGroupsList,
  UsersAddButton,
  AvailableUsersList,
  UsersRemoveButton,
  AllowedUsersList,
};

class SecurityManagerView {
 public:
  enum Part : unsigned {
    kDrives = 1,     // the drive list and the drive chosen
    kFolder = 2,     // the tree's root and the folder selected
    kRule = 4,       // "Enforce Security", groups, IP action, addresses, notices
    kUsers = 8,      // the two user lists
    kPage = 16,      // the inner page
    kCommands = 32,  // what is enabled
    kAll = 63,
  };
  virtual ~SecurityManagerView() = default;
  // Shows those parts again; a refill never reports back as the
  // operator's doing.
  virtual void Changed(unsigned parts) = 0;
  // Closes the main window as its close box does ("E&xit", and a close
  // that waited for the user lists).
  virtual void Close() = 0;
};

struct SecurityManagerOptions {
  platform::IniFile* httpServ = nullptr;  // HTTPSERV.INI: DataDir, HomeDir, [Aliases]
  std::string programDir;                 // the program folder, with "/"
};

class SecurityManager : private GuardedManager {
 public:
  SecurityManager(userdb::UserDb& db, SecurityManagerView& view, AddressDialog& dialog,
                  console::MessageBoxes& boxes, SecurityManagerOptions options);

  // The window's creation: the database opened by folder (when it does not
  // open, an error box gives the folder and the reason, and only "E&xit"
  // works), the drive list read, and the document root chosen and
  // selected.
  void Create();

  // ---- What the window shows
  bool IsOpen() const { return open_; }
  bool Busy() const { return busy_.Busy(); }
  bool Enabled(SecurityCommand command) const;
  // Whether "Security" takes input: a database, a folder with a rule key,
  // and no routine with progress running.
  bool Editable() const { return open_ && !resource_.empty() && !busy_.Busy(); }
  // Whether the tree and the drive list take input.
  bool Browsable() const { return !busy_.Busy(); }
  const std::vector<std::string>& Drives() const { return drives_; }
  int Drive() const { return drive_; }
  // The tree's root (the drive chosen) and the folder selected in it.
  const std::string& Root() const { return root_; }
  const std::string& Folder() const { return folder_; }
  // The rule key's resource ("" when the folder has none).
  const std::string& Resource() const { return resource_; }
  bool Enforce() const { return enforce_; }
  // The radio button checked; none for a stored action other than exactly
  // "A", "D" or "I" until the operator checks one.
  std::optional<IpChoice> IpAction() const { return ipChoice_; }
  // The address list, "Add..." and "Remove...": unless "Ignore IP
  // Addresses" is checked.
  bool AddressesEnabled() const { return Editable() && ipChoice_ != IpChoice::Ignore; }
  const NameList& List(SecurityList list) const { return lists_[static_cast<int>(list)]; }
  SecurityPage Page() const { return page_; }
  bool RuleChanged() const { return ruleChanged_; }
  bool UsersLoaded() const { return usersLoaded_; }
  // The notices of "IP Address" ("" when there is none): a stored action
  // that refuses every address, and an address the read dropped.
  std::string IpActionNotice() const;
  std::string DroppedAddressNotice() const;
  BusyState& busy() { return busy_; }

  // ---- What the operator does
  void DriveChosen(int index);
  // The tree's change of selection (by path, as the tree item names it).
  void FolderSelected(std::string_view folder);
  void PageSelected(SecurityPage page);
  void SetEnforce(bool enforce);
  void SetIpAction(IpChoice choice);
  void SelectItems(SecurityList list, std::span<const std::size_t> rows);
  void Move(SecurityMove sender);
  void AddAddress();
  void RemoveAddress();
  void Command(SecurityCommand command);
  // A close request (the close box, "E&xit"): true when the window may
  // close. It stores a marked rule; one that waits for the user lists is
  // carried out through the view's Close afterwards.
  bool CloseRequested();

 private:
  userdb::RuleKey Key() const { return {"SERVER", resource_, "GET"}; }
  // GuardedManager: a database that closed leaves only "E&xit".
  void ShowAll() override;
  void ShowCommands() override;
  void EnterClosed() override;
  void CloseWindow() override;
  NameList& ListRef(SecurityList list) { return lists_[static_cast<int>(list)]; }
  void ClearRule();
  void LoadRule();
  void LoadUsers();
  void ClearUsers();
  void StoreRule();
  void MarkChanged(unsigned parts);

  SecurityManagerView& view_;
  AddressDialog& dialog_;
  SecurityManagerOptions options_;
  AddressForm addressForm_;

  std::vector<std::string> drives_;
  int drive_ = -1;
  std::string root_;
  std::string folder_;
  std::string resource_;
  bool enforce_ = true;
  std::optional<IpChoice> ipChoice_ = IpChoice::Ignore;
  std::string storedIpAction_ = "I";
  std::string droppedAddress_;
  NameList lists_[5];
  SecurityPage page_ = SecurityPage::Groups;
  bool ruleChanged_ = false;
  bool usersLoaded_ = false;
};

}  // namespace lark::admin
