// larkuser: creates the user database's tables in a folder, adds users and
// stores access rules, for operators and tests.
//
//   larkuser create FOLDER
//   larkuser adduser FOLDER NAME [--template USER] [--password-file FILE]
//   larkuser rule FOLDER (--dir FOLDER | MODULE RESOURCE [ACTION]) [--ip A|D|I]
//            [--address PATTERN]... [--enforce Y|N] [--group NAME]... [--user NAME]...
//
// A password comes from the first line of standard input or of a file only
// its owner may read, never from the command line.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "command_line.h"
#include "dbe/dbe.h"
#include "password_input.h"
#include "platform/paths.h"
#include "support/text.h"
#include "userdb/schema.h"
#include "userdb/user_routines.h"

namespace lark::tools {
namespace {

constexpr const char* kUsage =
    "usage: larkuser create FOLDER\n"
    "       larkuser adduser FOLDER NAME [--template USER] [--password-file FILE]\n"
    "       larkuser rule FOLDER (--dir FOLDER | MODULE RESOURCE [ACTION]) [--ip A|D|I]\n"
    "                [--address PATTERN]... [--enforce Y|N] [--group NAME]... [--user NAME]...\n"
    "The password is the first line of standard input, or of FILE (mode 0600).\n";

// The server keeps at most 79 characters of a password or login.
constexpr std::size_t kMaxPassword = 79;

int Fail(const std::string& text) {
  std::fprintf(stderr, "larkuser: %s\n", text.c_str());
  return 1;
}

int Refused(const char* what, dbe::Status s) {
  return Fail(std::string(what) + ": " + std::string(dbe::StatusMessage(s)));
}

// A login name: 1 to 31 printable ASCII characters, no blank, no ":".
bool ValidLoginName(std::string_view name) {
  if (name.empty() || name.size() > userdb::kNameSize) return false;
  for (char c : name) {
    if (c <= ' ' || c > '~' || c == ':') return false;
  }
  return true;
}

// The engine started and the folder's database open, both ended with the
// object.
class Database {
 public:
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

int Create(const CommandLine& cl) {
  const std::string& folder = cl.args[0];
  if (!platform::MakeDirectories(folder, 0700)) return Fail("cannot create the folder " + folder);
  Database db(folder);
  if (db.status() != dbe::kOk) return Refused("cannot open the database", db.status());
  std::vector<std::string> created;
  if (dbe::Status s = userdb::CreateUserTables(db.get(), &created); s != dbe::kOk) {
    return Refused("cannot create the tables", s);
  }
  if (created.empty()) {
    std::printf("%s already holds the user tables\n", folder.c_str());
  } else {
    std::string names;
    for (const auto& n : created) names += (names.empty() ? "" : ", ") + n;
    std::printf("created %s in %s\n", names.c_str(), folder.c_str());
  }
  return 0;
}

int AddUser(const CommandLine& cl) {
  const std::string& name = cl.args[1];
  if (!ValidLoginName(name)) {
    return Fail("a login name is 1 to 31 printable characters without blanks or \":\"");
  }
  std::string error;
  const auto file = cl.Option("password-file");
  auto password = file ? ReadPasswordFile(*file, &error) : ReadPasswordFromStdin(&error);
  if (!password) return Fail(error);
  if (password->empty()) return Fail("an empty password is refused");
  if (password->size() > kMaxPassword) return Fail("a password has at most 79 characters");
  Database db(cl.args[0]);
  if (db.status() != dbe::kOk) return Refused("cannot open the database", db.status());
  const dbe::Status s =
      userdb::AddUser(db.get(), name, *password, cl.Option("template").value_or(std::string(userdb::kDefaultUser)));
  if (s == dbe::kKeyViolation) return Fail("the user " + UpperAscii(name) + " exists already");
  if (s != dbe::kOk) return Refused("cannot add the user", s);
  std::printf("added %s\n", UpperAscii(name).c_str());
  return 0;
}

int Rule(const CommandLine& cl) {
  std::string module, resource, action;
  if (auto dir = cl.Option("dir")) {
    if (cl.args.size() != 1) return Fail("--dir takes the place of MODULE RESOURCE ACTION");
    auto resolved = platform::ResolveLinks(*dir);
    struct stat st{};
    if (!resolved || ::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Fail("not a folder: " + *dir);
    }
    module = "SERVER";
    resource = platform::WithTrailingSlash(*resolved);
    action = "GET";
  } else {
    if (cl.args.size() < 3) return Fail("a rule needs MODULE and RESOURCE, or --dir");
    module = cl.args[1];
    resource = cl.args[2];
    if (cl.args.size() > 3) action = cl.args[3];
  }
  const std::string ip = UpperAscii(cl.Option("ip").value_or("I"));
  if (ip != "A" && ip != "D" && ip != "I") return Fail("--ip is A (allow listed), D (deny listed) or I (ignore)");
  const std::string enforce = UpperAscii(cl.Option("enforce").value_or("N"));
  if (enforce != "Y" && enforce != "N") return Fail("--enforce is Y or N");
  Database db(cl.args[0]);
  if (db.status() != dbe::kOk) return Refused("cannot open the database", db.status());
  const userdb::RuleKey key{module, resource, action};
  bool existed = false;
  dbe::Status s = userdb::SetAccess(db.get(), key, enforce == "Y" ? 1 : 0, cl.Options("group"), ip,
                                    cl.Options("address"), &existed);
  bool stored = false;
  if (s == dbe::kOk) s = userdb::SetAccessUsers(db.get(), key, cl.Options("user"), &stored);
  if (s != dbe::kOk) return Refused("cannot store the rule", s);
  std::printf("%s rule %s %s %s\n", existed ? "changed" : "added", UpperAscii(module).c_str(),
              UpperAscii(resource).c_str(), UpperAscii(action).c_str());
  return 0;
}

constexpr OptionSpec kAddUserOptions[] = {{"template", false}, {"password-file", false}};
constexpr OptionSpec kRuleOptions[] = {{"dir", false},     {"ip", false},    {"address", true},
                                       {"enforce", false}, {"group", true}, {"user", true}};
constexpr CommandSpec kCommands[] = {
    {"create", 1, 1, {}},
    {"adduser", 2, 2, kAddUserOptions},
    {"rule", 1, 4, kRuleOptions},
};

struct Handler {
  std::string_view name;
  int (*run)(const CommandLine&);
};
constexpr Handler kHandlers[] = {{"create", &Create}, {"adduser", &AddUser}, {"rule", &Rule}};

}  // namespace
}  // namespace lark::tools

int main(int argc, char** argv) {
  using namespace lark::tools;
  std::string error;
  auto cl = ParseCommandLine(kCommands, argc, argv, &error);
  if (!cl) {
    std::fprintf(stderr, "larkuser: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  for (const Handler& h : kHandlers) {
    if (h.name == cl->command->name) return h.run(*cl);
  }
  return 2;
}
