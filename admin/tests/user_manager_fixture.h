// The User Manager's controller on a fixture database made with the user
// database routines, driven through scripted answers: message boxes that
// record what they show and answer from a queue, an operator who fills each
// dialog's form and presses "Ok", a view that records what it is told to
// show and closes the window as the window does, and a progress window
// that records the gauge.
//
// The fixture: DEFAULT (SECGROUPS "Staff"), ALICE and BOB without groups;
// the groups Staff and Admins; the custom fields EMAIL (String, "W") and
// AGE (Number, "X"), and FIELDS rows for the four fixed columns; one SERVER
// rule; no PROFILE rule.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/useradmin/model/user_manager.h"
#include "platform/ini_file.h"
#include "temp_dir.h"
#include "userdb/user_routines.h"

namespace lark::admin::test {

using Names = std::vector<std::string>;

struct Shown {
  std::string kind;  // "confirm", "acknowledge", "error", "warning", "info"
  std::string text;
  bool operator==(const Shown&) const = default;
};

class ScriptedBoxes : public console::MessageBoxes, public console::FileChooser {
 public:
  bool Confirm(std::string_view text) override { return Answer("confirm", text); }
  bool Acknowledge(std::string_view text) override { return Answer("acknowledge", text); }
  void Error(std::string_view text) override { shown.push_back({"error", std::string(text)}); }
  void Warning(std::string_view text) override { shown.push_back({"warning", std::string(text)}); }
  void Info(std::string_view text) override { shown.push_back({"info", std::string(text)}); }
  std::optional<std::string> ChooseFile(std::string_view folder) override {
    startFolders.emplace_back(folder);
    return file;
  }
  // The texts shown, and then forgotten.
  std::vector<Shown> Take() { return std::exchange(shown, {}); }

  std::vector<Shown> shown;
  std::deque<bool> answers;  // for questions; Yes when empty
  std::optional<std::string> file;
  std::vector<std::string> startFolders;

 private:
  bool Answer(const char* kind, std::string_view text) {
    shown.push_back({kind, std::string(text)});
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Each dialog shown runs the next script for its kind; without one it is
// cancelled.
class ScriptedOperator : public UserManagerDialogs {
 public:
  bool RunUserForm(UserForm& form) override { return Next(users, form); }
  bool RunGroupForm(GroupForm& form) override { return Next(groups, form); }
  bool RunFieldForm(FieldForm& form) override { return Next(fields, form); }
  bool RunAddressForm(AddressForm& form) override { return Next(addresses, form); }
  std::optional<std::string> RunFind() override { return find; }

  std::deque<std::function<bool(UserForm&)>> users;
  std::deque<std::function<bool(GroupForm&)>> groups;
  std::deque<std::function<bool(FieldForm&)>> fields;
  std::deque<std::function<bool(AddressForm&)>> addresses;
  std::optional<std::string> find;

 private:
  template <typename Form>
  static bool Next(std::deque<std::function<bool(Form&)>>& scripts, Form& form) {
    if (scripts.empty()) return false;
    auto script = std::move(scripts.front());
    scripts.pop_front();
    return script(form);
  }
};

// A manager's view that records the parts it is told to show again.
template <typename View, typename Manager>
class RecordingViewOf : public View {
 public:
  void Changed(unsigned parts) override { changed |= parts; }
  // As the window's close box: the window closes when the manager agrees.
  void Close() override {
    ++closes;
    if (manager && manager->CloseRequested()) closed = true;
  }

  Manager* manager = nullptr;
  unsigned changed = 0;
  int closes = 0;
  bool closed = false;
};
using RecordingView = RecordingViewOf<UserManagerView, UserManager>;

class RecordingProgress : public userdb::Progress {
 public:
  void Caption(std::string_view text) override { captions.emplace_back(text); }
  void SetMax(int) override {}
  void SetPos(int pos) override {
    if (onPos) onPos(pos);
  }
  void Show() override {}
  void Hide() override {}

  std::vector<std::string> captions;
  std::function<void(int)> onPos;
};

// Makes the fixture's four tables in `folder` (created when missing).
void MakeFixtureTables(const std::string& folder);

// A field of a record of the database in `folder`, read straight from the
// engine ("<missing>" when there is no such record).
std::string RawField(const std::string& folder, std::string_view table, const std::vector<std::string>& key,
                     std::string_view field);

class UserManagerTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // The manager made and its window created and shown (first showing).
  void Start();
  UserManager& m() { return *manager_; }

  // What the tables hold, read through a second module of routines.
  Names Groups(const std::string& user);
  std::string Value(const std::string& user, const std::string& field);
  // A field of a record read straight from the engine ("" when missing).
  std::string Raw(std::string_view table, const std::vector<std::string>& key, std::string_view field);
  Names FieldNames() const;
  // The items of a list of the window.
  const Names& Items(UserList list) const { return manager_->List(list).Items(); }
  // Selects the named items of a list, as the operator clicks them.
  void Select(UserList list, const Names& names);
  // The operator's fill-ins of the dialogs.
  static std::function<bool(UserForm&)> NewUser(std::string name, std::string password);
  static std::function<bool(FieldForm&)> NewField(std::string name, int type, int length = 20);

  lark::test::TempDir tmp_;
  std::string folder_;
  std::string aliasFile_;
  std::unique_ptr<platform::IniFile> ini_;
  ScriptedBoxes boxes_;
  ScriptedOperator operator_;
  RecordingView view_;
  RecordingProgress progress_;
  userdb::UserDb db_{&progress_};
  bool serverStopped_ = true;
  std::unique_ptr<UserManager> manager_;
};

}  // namespace lark::admin::test
