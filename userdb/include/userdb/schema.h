// The user database: the tables USERS, GROUPS, ACCESS and FIELDS in one
// folder, their columns and letter codes, and their creation with the
// DEFAULT user (the template of new users, which cannot log in).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"

namespace lark::userdb {

// The alias the server, the engine and the plug-ins use.
inline constexpr std::string_view kAlias = "Larkspire";

inline constexpr std::string_view kUsersTable = "USERS";
inline constexpr std::string_view kGroupsTable = "GROUPS";
inline constexpr std::string_view kAccessTable = "ACCESS";
inline constexpr std::string_view kFieldsTable = "FIELDS";

// USERS
inline constexpr std::string_view kLoginName = "LOGINNAME";
inline constexpr std::string_view kPassType = "PASSTYPE";
inline constexpr std::string_view kPassHash = "PASSHASH";
inline constexpr std::string_view kSecGroups = "SECGROUPS";
// GROUPS
inline constexpr std::string_view kGroupName = "GROUPNAME";
inline constexpr std::string_view kDisplay = "DISPLAY";
// ACCESS
inline constexpr std::string_view kModule = "MODULE";
inline constexpr std::string_view kResource = "RESOURCE";
inline constexpr std::string_view kAction = "ACTION";
inline constexpr std::string_view kIpAction = "IPACTION";
inline constexpr std::string_view kIpAddr = "IPADDR";
inline constexpr std::string_view kEnforce = "ENFORCE";
inline constexpr std::string_view kGroups = "GROUPS";
inline constexpr std::string_view kUsers = "USERS";
// FIELDS
inline constexpr std::string_view kField = "FIELD";
inline constexpr std::string_view kFieldAccess = "ACCESS";

inline constexpr std::string_view kDefaultUser = "DEFAULT";

// IPACTION: only the listed addresses, all but the listed, any address.
inline constexpr char kIpAllow = 'A';
inline constexpr char kIpDeny = 'D';
inline constexpr char kIpIgnore = 'I';
// ENFORCE: a rule is enforced exactly when its first character is "Y".
inline constexpr char kEnforceYes = 'Y';
inline constexpr char kEnforceNo = 'N';
// FIELDS.ACCESS: set at registration, updated by the user, not updated.
inline constexpr char kFieldInit = 'I';
inline constexpr char kFieldWrite = 'W';
inline constexpr char kFieldFixed = 'X';

// Sizes of the string columns. RESOURCE holds a folder path, so a folder
// whose key is longer than 255 characters can have no rule.
inline constexpr std::uint16_t kNameSize = 31;
inline constexpr std::uint16_t kResourceSize = 255;

// The four table definitions.
std::vector<dbe::TableDef> UserTableDefs();

// Creates each of the four tables the database lacks; a new USERS gets the
// DEFAULT user (PASSTYPE 1, blank PASSHASH, no groups). Names the tables it
// created in *created. Existing tables are left as they are.
dbe::Status CreateUserTables(dbe::Database* db, std::vector<std::string>* created);

}  // namespace lark::userdb
