// The Security Manager's controller on the User Manager's fixture database
// and a folder tree: site/, site/a/, site/b/ and site/link, a symbolic link
// to site/a; HomeDir is site/. Its operator answers through the User
// Manager fixture's scripted boxes and dialogs, and a view that records
// what it is told and closes the window as the window does.
#pragma once

#include <memory>
#include <string>

#include "admin/accessadmin/model/security_manager.h"
#include "user_manager_fixture.h"

namespace lark::admin::test {

using RecordingSecurityView = RecordingViewOf<SecurityManagerView, SecurityManager>;

// An ACCESS row as stored, field by field.
struct RuleRow {
  std::string enforce, groups, ipAction, ipAddr, users;
  bool operator==(const RuleRow&) const = default;
};

// The SERVER rule of a resource as stored in `folder`; nullopt when there
// is none.
std::optional<RuleRow> ReadRawRule(const std::string& folder, const std::string& resource);

// Writes an ACCESS row's fields as they are given (the routines would
// terminate the lists), creating the row through SetAccess first.
void WriteRawRule(const std::string& folder, const std::string& resource, const RuleRow& row);

class SecurityManagerTest : public UserManagerTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // The manager made and its window created.
  void StartSecurity();
  SecurityManager& s() { return *security_; }
  // The folder key of a folder below the site.
  std::string KeyOf(const std::string& relative) const;
  // The SERVER rule of a resource as stored; nullopt when there is none.
  std::optional<RuleRow> Rule(const std::string& resource);
  void SelectIn(SecurityList list, const Names& names);

  std::string site_;
  RecordingSecurityView securityView_;
  std::unique_ptr<SecurityManager> security_;
};

}  // namespace lark::admin::test
