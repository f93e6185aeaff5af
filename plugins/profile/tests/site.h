// The demo site with the user profiles for the end-to-end and browser
// tests: an instance installed by scripts/install-demo.sh, the user tool
// run on it, requests from loopback addresses of the test's choice with or
// without Basic credentials, and the user tables read and held through the
// database engine, as another program on the machine would.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"
#include "lark_process.h"

namespace lark::test {

struct Page {
  std::string status;
  std::string body;

  bool Ok() const { return status == "HTTP/1.0 200 OK"; }
  // The texts between `open` and the next `close`, in order.
  std::vector<std::string> All(std::string_view open, std::string_view close) const;
  // The first of them, or "<none>".
  std::string First(std::string_view open, std::string_view close) const;
  // The code of the demo's error page, or "".
  std::string Error() const;
};

// Who sends a request: the loopback address it comes from and its Basic
// credentials (none when user is empty).
struct Visitor {
  std::string address;
  std::string user;
  std::string password;
};

class ProfileSite {
 public:
  // Installs the demo site on the process's folder.
  ProfileSite();

  // "" when the installer worked, else its output.
  const std::string& InstallError() const { return installError_; }
  bool Start();
  int Stop() { return lark.Stop(); }

  // Runs larkuser with `args` on the instance's user tables (`password`, if
  // any, through a password file); "" when it worked, else its output.
  std::string Larkuser(const std::vector<std::string>& args, std::string_view password = {});
  // Gives a user a known password (the demo makes its board users' own).
  void SetPassword(std::string_view user, std::string_view password);

  Page Get(const Visitor& who, std::string_view path);
  Page Post(const Visitor& who, std::string_view path, std::string_view body);

  std::string Data() const { return lark.dir / "Data"; }
  LarkProcess lark;

 private:
  std::string Request(const Visitor& who, std::string_view head, std::string_view body);
  std::string installError_;
};

// The user tables of an instance, opened through the database engine in
// this process.
class UserTables {
 public:
  explicit UserTables(const std::string& folder);
  ~UserTables();
  UserTables(const UserTables&) = delete;
  UserTables& operator=(const UserTables&) = delete;

  bool ok() const { return db_ != nullptr; }
  // The user's fields by name (a BLOB as its bytes); empty when there is
  // no such user.
  std::map<std::string, dbe::Value> User(std::string_view name);
  // The ACCESS letter of a FIELDS row, or "" for none.
  std::string FieldAccess(std::string_view field);
  // Writes one field of a user.
  dbe::Status Put(std::string_view user, std::string_view field, const dbe::Value& value);
  // Adds or deletes a FIELDS row, as another program might.
  dbe::Status AddFieldRow(std::string_view field, std::string_view letter);
  dbe::Status DeleteFieldRow(std::string_view field);

  // Holds the user's record locked, or the table for exclusive use, until
  // Release.
  dbe::Status LockUser(std::string_view name);
  dbe::Status HoldTable(std::string_view table);
  void Release();

  dbe::Database* db() const { return db_; }

 private:
  bool started_ = false;
  dbe::Database* db_ = nullptr;
  dbe::Cursor* held_ = nullptr;
};

// The text of a BLOB or string value.
std::string TextOf(const dbe::Value& v);

}  // namespace lark::test
