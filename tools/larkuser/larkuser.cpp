// larkuser: creates the user database's tables in a folder and changes
// them through the user database routines, for operators, the demo
// installer and tests.
//
//   larkuser create FOLDER
//   larkuser adduser FOLDER NAME [--template USER] [--password-file FILE]
//   larkuser passwd FOLDER NAME [--password-file FILE]
//   larkuser deluser FOLDER NAME
//   larkuser group FOLDER NAME [DISPLAY]
//   larkuser member FOLDER USER [GROUP]...
//   larkuser field FOLDER NAME string|number|boolean|date|time [SIZE]
//   larkuser fieldaccess FOLDER FIELD I|W|X
//   larkuser set FOLDER USER FIELD VALUE
//   larkuser rule FOLDER (--dir FOLDER | MODULE RESOURCE [ACTION]) [--ip A|D|I]
//            [--address PATTERN]... [--enforce Y|N] [--group NAME]... [--user NAME]...
//            [--if-missing]
//
// A password comes from the first line of standard input or of a file only
// its owner may read, never from the command line.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "command_line.h"
#include "dbe/dbe.h"
#include "password_input.h"
#include "platform/paths.h"
#include "support/text.h"
#include "userdb/names.h"
#include "userdb/schema.h"
#include "userdb/user_routines.h"

namespace lark::tools {
namespace {

// Printed after the parser's error message whenever ParseCommandLine refuses the command line.
constexpr const char* kUsage =
    "usage: larkuser create FOLDER\n"
    "       larkuser adduser FOLDER NAME [--template USER] [--password-file FILE]\n"
    "       larkuser passwd FOLDER NAME [--password-file FILE]\n"
    "       larkuser deluser FOLDER NAME\n"
    "       larkuser group FOLDER NAME [DISPLAY]\n"
    "       larkuser member FOLDER USER [GROUP]...\n"
    "       larkuser field FOLDER NAME string|number|boolean|date|time [SIZE]\n"
    "       larkuser fieldaccess FOLDER FIELD I|W|X\n"
    "       larkuser set FOLDER USER FIELD VALUE\n"
    "       larkuser rule FOLDER (--dir FOLDER | MODULE RESOURCE [ACTION]) [--ip A|D|I]\n"
    "                [--address PATTERN]... [--enforce Y|N] [--group NAME]... [--user NAME]...\n"
    "                [--if-missing]  (a rule that exists is kept as it is)\n"
    "The password is the first line of standard input, or of FILE (mode 0600).\n";

// Returns 1 so that command bodies can end with "return Fail(...)" as their exit status.
int Fail(const std::string& text) {
  std::fprintf(stderr, "larkuser: %s\n", text.c_str());
  return 1;
}

// Joins the caller's text with the engine's message for the status.
int Refused(const char* what, dbe::Status s) {
  return Fail(std::string(what) + ": " + std::string(dbe::StatusMessage(s)));
}

// The engine started and the folder's database open, both ended with the
// object (for creating the tables, before the routines can open them).
class Database {
 public:
  // When Init fails, no database is opened and status() reports kNotInitialized. The destructor
  // closes the database before calling Exit, and undoes only the steps that succeeded.
  explicit Database(const std::string& folder) {
    started_ = dbe::Init() == dbe::kOk;
    if (started_) status_ = dbe::OpenDatabase(folder, &db_);
    else status_ = dbe::kNotInitialized;
  }
  ~Database() {
    if (db_) dbe::CloseDatabase(db_);
    if (started_) dbe::Exit();
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  dbe::Status status() const { return status_; }
  dbe::Database* get() const { return db_; }

 private:
  bool started_ = false;
  dbe::Status status_ = dbe::kOk;
  dbe::Database* db_ = nullptr;
};

// Runs a command's body on the user database of the folder; an error of
// the engine, or a list the routines refuse to write, ends it with 1.
int WithUserDb(const std::string& folder, const std::function<int(userdb::UserDb&)>& body) {
  // When the open fails, the command ends with status 1 and the routines' Reason text, and the
  // body never runs.
  userdb::UserDb db;
  if (!db.OpenUserDB("", folder, "", false)) return Fail("cannot open the database: " + db.Reason());
  // A DbError thrown anywhere in the body becomes a printed message and status 1, not an uncaught
  // exception.
  try {
    return body(db);
  } catch (const userdb::DbError& e) {
    return Fail(e.what());
  }
}

// The password of adduser and passwd, checked by the shared rule.
std::optional<std::string> ReadPassword(const CommandLine& cl, std::string* error) {
  // A --password-file option takes precedence over standard input. When reading fails, the
  // reader's own error is kept. Only a password that was read is checked against ValidPassword.
  const auto file = cl.Option("password-file");
  auto password = file ? ReadPasswordFile(*file, error) : ReadPasswordFromStdin(error);
  if (password && !userdb::ValidPassword(*password)) {
    *error = std::string(userdb::kPasswordRule);
    return std::nullopt;
  }
  return password;
}

int Create(const CommandLine& cl) {
  const std::string& folder = cl.args[0];
  // The folder is created with mode 0700 before the engine opens it.
  if (!platform::MakeDirectories(folder, 0700)) return Fail("cannot create the folder " + folder);
  Database db(folder);
  if (db.status() != dbe::kOk) return Refused("cannot open the database", db.status());
  std::vector<std::string> created;
  // The created list names only the tables this call made. An empty list means every table already
  // existed, so running create twice is harmless.
  if (dbe::Status s = userdb::CreateUserTables(db.get(), &created); s != dbe::kOk) {
    return Refused("cannot create the tables", s);
  }
  if (created.empty()) {
    std::printf("%s already holds the user tables\n", folder.c_str());
  } else {
    std::string names;
    // Joins the names with ", ", with no separator before the first name.
    for (const auto& n : created) names += (names.empty() ? "" : ", ") + n;
    std::printf("created %s in %s\n", names.c_str(), folder.c_str());
  }
  return 0;
}

int AddUser(const CommandLine& cl) {
  const std::string& name = cl.args[1];
  // The login name is checked before the password is read, so a bad name never consumes standard
  // input.
  if (!userdb::ValidLoginName(name)) return Fail(std::string(userdb::kLoginNameRule));
  std::string error;
  const auto password = ReadPassword(cl, &error);
  if (!password) return Fail(error);
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    // Without --template, the new user is based on userdb::kDefaultUser.
    if (!db.AddUser(name, *password, cl.Option("template").value_or(std::string(userdb::kDefaultUser)))) {
      return Fail(db.Reason());
    }
    std::printf("added %s\n", UpperAscii(name).c_str());
    return 0;
  });
}

int ChangePassword(const CommandLine& cl) {
  const std::string& name = cl.args[1];
  std::string error;
  const auto password = ReadPassword(cl, &error);
  if (!password) return Fail(error);
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    if (!db.ChangePassword(name, *password)) return Fail(db.Reason());
    std::printf("changed the password of %s\n", UpperAscii(name).c_str());
    return 0;
  });
}

int DeleteUser(const CommandLine& cl) {
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    if (!db.DeleteUser(cl.args[1])) return Fail(db.Reason());
    std::printf("deleted %s\n", UpperAscii(cl.args[1]).c_str());
    return 0;
  });
}

int Group(const CommandLine& cl) {
  // DISPLAY is optional, and an empty text is passed when it is left out.
  const std::string display = cl.args.size() > 2 ? cl.args[2] : std::string();
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    if (!db.CreateGroup(cl.args[1], display)) return Fail(db.Reason());
    std::printf("added the group %s\n", UpperAscii(cl.args[1]).c_str());
    return 0;
  });
}

// The user's groups become exactly those named, in the display form that
// GROUPS holds; a name without a GROUPS row is refused.
int Member(const CommandLine& cl) {
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    std::vector<std::string> members, others;
    // Members and non-members are merged into one list so that any group with a GROUPS row can be
    // found, whichever list it came from.
    if (!db.GetUserGroups(cl.args[1], &members, &others)) return Fail(db.Reason());
    others.insert(others.end(), members.begin(), members.end());
    std::vector<std::string> wanted;
    // When no GROUP arguments are given, wanted stays empty and the user is left in no groups.
    for (std::size_t i = 2; i < cl.args.size(); ++i) {
      // Names are matched without regard to case, and the stored spelling is kept. For example,
      // "member F bob sysop" stores "Sysop" when GROUPS holds "Sysop".
      auto it = std::find_if(others.begin(), others.end(),
                             [&](const std::string& g) { return EqualNoCase(g, cl.args[i]); });
      // The first unknown name stops the command before SetUserGroups runs, so the user's groups
      // stay as they were.
      if (it == others.end()) return Fail("there is no group " + UpperAscii(cl.args[i]));
      wanted.push_back(*it);
    }
    if (!db.SetUserGroups(cl.args[1], wanted)) return Fail(db.Reason());
    std::string list;
    for (const auto& g : wanted) list += (list.empty() ? "" : ", ") + g;
    std::printf("%s is a member of: %s\n", UpperAscii(cl.args[1]).c_str(), list.c_str());
    return 0;
  });
}

struct FieldTypeName {
  std::string_view name;
  userdb::UserFieldType type;
};
// Searched without regard to case, so "Number" and "NUMBER" both select Number.
constexpr FieldTypeName kFieldTypes[] = {{"string", userdb::UserFieldType::String},
                                         {"number", userdb::UserFieldType::Number},
                                         {"boolean", userdb::UserFieldType::Boolean},
                                         {"date", userdb::UserFieldType::Date},
                                         {"time", userdb::UserFieldType::Time}};

// A new custom field, marked "X" (the user can't update it) until
// fieldaccess says otherwise. USERS is rebuilt: the server must not run.
int Field(const CommandLine& cl) {
  const FieldTypeName* type = nullptr;
  for (const FieldTypeName& t : kFieldTypes) {
    if (EqualNoCase(t.name, cl.args[2])) type = &t;
  }
  if (!type) return Fail("a field type is string, number, boolean, date or time");
  // Size stays 0 when SIZE is left out. from_chars must consume the whole text, so "12a" is
  // refused as not a size.
  int size = 0;
  if (cl.args.size() > 3) {
    const std::string& text = cl.args[3];
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc() || p != text.data() + text.size()) return Fail("not a size: " + text);
  }
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    // Every new field is created as kFieldFixed; fieldaccess changes this later.
    if (!db.AddUserField(cl.args[1], size, static_cast<int>(type->type), userdb::kFieldFixed)) {
      return Fail(db.Reason());
    }
    std::printf("added the field %s to USERS\n", cl.args[1].c_str());
    return 0;
  });
}

int FieldAccess(const CommandLine& cl) {
  // The letter is uppercased so that "w" is accepted, and only its first character is passed to
  // SetColumnAccess.
  const std::string letter = UpperAscii(cl.args[2]);
  if (letter != "I" && letter != "W" && letter != "X") {
    return Fail("the access letter is I (set at registration), W (the user updates it) or X (fixed)");
  }
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    if (!db.SetColumnAccess(cl.args[1], letter[0])) return Fail(db.Reason());
    std::printf("%s: %s\n", cl.args[1].c_str(), letter.c_str());
    return 0;
  });
}

int Set(const CommandLine& cl) {
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    // The single FIELD=VALUE pair is handed over as a span of length one.
    const userdb::FieldValue value{cl.args[2], cl.args[3]};
    if (!db.SetUserFieldValues(cl.args[1], std::span(&value, 1))) return Fail(db.Reason());
    std::printf("set %s of %s\n", cl.args[2].c_str(), UpperAscii(cl.args[1]).c_str());
    return 0;
  });
}

int Rule(const CommandLine& cl) {
  std::string module, resource, action;
  // The --dir form allows only the FOLDER argument. It becomes module SERVER, the folder's key as
  // the resource, and action GET.
  if (auto dir = cl.Option("dir")) {
    if (cl.args.size() != 1) return Fail("--dir takes the place of MODULE RESOURCE ACTION");
    auto folderKey = platform::FolderKey(*dir);
    if (!folderKey) return Fail("not a folder: " + *dir);
    module = "SERVER";
    resource = *folderKey;
    action = "GET";
  } else {
    // In the positional form, ACTION stays empty when it is left out.
    if (cl.args.size() < 3) return Fail("a rule needs MODULE and RESOURCE, or --dir");
    module = cl.args[1];
    resource = cl.args[2];
    if (cl.args.size() > 3) action = cl.args[3];
  }
  const std::string ip = UpperAscii(cl.Option("ip").value_or("I"));
  if (ip != "A" && ip != "D" && ip != "I") return Fail("--ip is A (allow listed), D (deny listed) or I (ignore)");
  const std::string enforce = UpperAscii(cl.Option("enforce").value_or("N"));
  if (enforce != "Y" && enforce != "N") return Fail("--enforce is Y or N");
  const std::vector<std::string> addresses = cl.Options("address");
  // All address patterns are checked before the database is opened, so one bad pattern leaves the
  // rules unchanged.
  for (const std::string& a : addresses) {
    if (!userdb::ValidAddressPattern(a)) return Fail(std::string(userdb::kAddressPatternRule) + ": " + a);
  }
  return WithUserDb(cl.args[0], [&](userdb::UserDb& db) {
    const userdb::RuleKey key{module, resource, action};
    // --if-missing is a flag, so Option answers an engaged empty string when it is given, and the
    // test passes only then.
    if (cl.Option("if-missing")) {
      userdb::AccessRule rule;
      if (db.GetAccess(key, &rule)) {
        std::printf("kept rule %s %s %s\n", UpperAscii(module).c_str(), UpperAscii(resource).c_str(),
                    UpperAscii(action).c_str());
        return 0;
      }
    }
    // SetAccess answers whether the rule already existed, and that decides between the "changed"
    // and "added" messages. The users are set afterwards, under the same key.
    const bool existed = db.SetAccess(key, enforce == "Y" ? 1 : 0, cl.Options("group"), ip, addresses);
    db.SetAccessUsers(key, cl.Options("user"));
    std::printf("%s rule %s %s %s\n", existed ? "changed" : "added", UpperAscii(module).c_str(),
                UpperAscii(resource).c_str(), UpperAscii(action).c_str());
    return 0;
  });
}

// The third field of the if-missing entry marks it as a flag. address, group and user may be given
// more than once.
constexpr OptionSpec kAddUserOptions[] = {{"template", false}, {"password-file", false}};
constexpr OptionSpec kPasswdOptions[] = {{"password-file", false}};
constexpr OptionSpec kRuleOptions[] = {{"dir", false},     {"ip", false},   {"address", true},
                                       {"enforce", false}, {"group", true}, {"user", true},
                                       {"if-missing", false, true}};

struct Command {
  CommandSpec syntax;
  int (*run)(const CommandLine&);
};
// The argument counts include FOLDER. For member, SIZE_MAX allows any number of GROUP names after
// USER.
constexpr Command kCommandTable[] = {
    {{"create", 1, 1, {}}, &Create},
    {{"adduser", 2, 2, kAddUserOptions}, &AddUser},
    {{"passwd", 2, 2, kPasswdOptions}, &ChangePassword},
    {{"deluser", 2, 2, {}}, &DeleteUser},
    {{"group", 2, 3, {}}, &Group},
    {{"member", 2, SIZE_MAX, {}}, &Member},
    {{"field", 3, 4, {}}, &Field},
    {{"fieldaccess", 3, 3, {}}, &FieldAccess},
    {{"set", 4, 4, {}}, &Set},
    {{"rule", 1, 4, kRuleOptions}, &Rule},
};

}  // namespace
}  // namespace lark::tools

int main(int argc, char** argv) {
  using namespace lark::tools;
  // The parser takes a span of CommandSpec, while the table holds Command, so the specs are copied
  // into a vector of their own.
  std::vector<CommandSpec> syntax;
  for (const Command& c : kCommandTable) syntax.push_back(c.syntax);
  std::string error;
  auto cl = ParseCommandLine(syntax, argc, argv, &error);
  if (!cl) {
    std::fprintf(stderr, "larkuser: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  for (const Command& c : kCommandTable) {
    // cl->command points into the syntax copy rather than into kCommandTable, so the command is
    // found again by name, not by address.
    if (c.syntax.name == cl->command->name) return c.run(*cl);
  }
  return 2;
}
