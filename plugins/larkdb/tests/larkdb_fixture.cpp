// The database pages' test tree.
#include "larkdb_fixture.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "dbload/description.h"
#include "dbload/loader.h"
#include "larkdb/commands.h"
#include "larkdb/exec_token.h"
#include "larkdb/sql_slots.h"
#include "platform/program_dir.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/post_slots.h"
#include "userdb/user_routines.h"

namespace lark::larkdb::test {
namespace {

std::string SourceFile(const std::string& relative) {
  return lark::test::ReadFile(std::string(LARK_SOURCE_DIR) + "/" + relative);
}

// One row of the ldviews table, in the column order given by the comment below.
struct ViewRow {
  const char* name;
  const char* type;
  const char* allowOwner;
  const char* allowMacros;
  const char* templatePath;
  const char* main;
};

// VNAME, VTYPE, VALLOWOWNER, VALLOWMACROS, VTMPLPATH, VMAIN
constexpr ViewRow kViews[] = {
    {"CITIES", "Q", "", "", "", "C"},
    {"CITYNAME", "Q", "", "", "", "C"},
    {"PREFIX", "Q", "", "", "", "C"},
    {"BIGCITIES", "Q", "", "", "", "C"},
    {"BYFORM", "Q", "", "", "", "C"},
    {"COUNTRY", "Q", "", "", "", "M"},
    {"DUPTOKEN", "Q", "", "", "", "C"},
    {"MACROS", "Q", "", "Y", "", "C"},
    {"OTHERDIR", "Q", "", "", "tmpl2", "C"},
    {"GUEST_ADD", "A", "", "", "", "C"},
    {"GUEST_EDIT", "E", "Y", "", "", "C"},
    {"GUEST_DEL", "D", "", "", "", "C"},
    {"BADFILTER", "Q", "", "", "", "C"},
    {"BADMASTERFILTER", "Q", "", "", "", "M"},
    {"BADLINK", "Q", "", "", "", "M"},
    {"BADMASTER", "Q", "", "", "", "C"},
    {"BADTABLE", "Q", "", "", "", "C"},
    {"NOMAIN", "Q", "", "", "", "X"},
    {"NOLINKS", "Q", "", "", "", "C"},
    {"NORULE", "Q", "", "", "", "C"},
    {"MEMBERS", "Q", "", "", "", "C"},
    {"ALLTYPES", "Q", "", "", "", "C"},
    {"PAIRS", "Q", "", "", "", "C"},
    {"PAIRS_EDIT", "E", "", "", "", "C"},
    {"GUEST_FILTER", "E", "", "", "", "C"},
    {"NOMAIN_ADD", "A", "", "", "", "X"},
};

// VNAME, VTOKEN, VTABLE, VDATABASE, VINDEX, VEXPR, MASTTABLE, MASTFIELD,
// DETLFIELD, VREREAD
constexpr const char* kLinks[][10] = {
    {"CITIES", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"CITYNAME", "C", "CITIES", "LarkData", "", "NAME = '[1]'", "", "", "", ""},
    {"PREFIX", "C", "CITIES", "LarkData", "", "NAME LIKE '[1]%'", "", "", "", ""},
    {"BIGCITIES", "C", "CITIES", "LarkData", "", "POP >= [1]", "", "", "", ""},
    {"BYFORM", "C", "CITIES", "LarkData", "", "COUNTRY = '[COUNTRY]'", "", "", "", ""},
    {"COUNTRY", "C", "CITIES", "LarkData", "BYCOUNTRY", "", "M", "CODE", "COUNTRY", "Y"},
    {"COUNTRY", "M", "COUNTRIES", "LarkData", "", "", "", "", "", ""},
    {"DUPTOKEN", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"DUPTOKEN", "C", "COUNTRIES", "LarkData", "", "", "", "", "", ""},
    {"MACROS", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"OTHERDIR", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"GUEST_ADD", "C", "GUESTBOOK", "LarkData", "", "", "", "", "", ""},
    {"GUEST_EDIT", "C", "GUESTBOOK", "LarkData", "", "", "", "", "", ""},
    {"GUEST_DEL", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"BADFILTER", "C", "CITIES", "LarkData", "", "NAME = 'x", "", "", "", ""},
    {"BADMASTERFILTER", "C", "CITIES", "LarkData", "BYCOUNTRY", "", "M", "CODE", "COUNTRY", ""},
    {"BADMASTERFILTER", "M", "COUNTRIES", "LarkData", "", "CODE = [1] &&", "", "", "", ""},
    {"BADLINK", "C", "CITIES", "LarkData", "BYCOUNTRY", "", "M", "NOSUCH", "COUNTRY", ""},
    {"BADLINK", "M", "COUNTRIES", "LarkData", "", "", "", "", "", ""},
    {"BADMASTER", "C", "CITIES", "LarkData", "", "", "X", "CODE", "COUNTRY", ""},
    {"BADTABLE", "C", "NOSUCH", "LarkData", "", "", "", "", "", ""},
    {"NOMAIN", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"NORULE", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"MEMBERS", "C", "CITIES", "LarkData", "", "", "", "", "", ""},
    {"ALLTYPES", "C", "ALLTYPES", "LarkData", "", "", "", "", "", ""},
    {"PAIRS", "C", "PAIRS", "LarkData", "", "", "", "", "", ""},
    {"PAIRS_EDIT", "C", "PAIRS", "LarkData", "", "", "", "", "", ""},
    {"GUEST_FILTER", "C", "GUESTBOOK", "LarkData", "", "NAME = '[NAME]'", "", "", "", ""},
    {"NOMAIN_ADD", "C", "GUESTBOOK", "LarkData", "", "", "", "", "", ""},
};

// Parses the description and appends the extra rows after the described rows of ldviews and
// ldlinks. It then creates the folder and loads the tables into it. An ASSERT failure returns only
// from Load, so callers check HasFatalFailure.
void Load(const std::string& folder, const std::string& description,
          const std::vector<std::vector<std::string>>& extraViews = {},
          const std::vector<std::vector<std::string>>& extraLinks = {}) {
  dbload::DescriptionError error;
  auto tables = dbload::ParseDescription(description, &error);
  ASSERT_TRUE(tables) << error.line << ": " << error.text;
  for (dbload::DescribedTable& t : *tables) {
    if (t.def.name == "ldviews") {
      for (const auto& v : extraViews) t.rows.push_back({0, v});
    }
    if (t.def.name == "ldlinks") {
      for (const auto& l : extraLinks) t.rows.push_back({0, l});
    }
  }
  lark::test::MakeDirs(folder);
  const dbload::LoadResult result = dbload::LoadTables(folder, *tables);
  ASSERT_TRUE(result.ok) << result.error.line << ": " << result.error.text;
}

}  // namespace

// The order matters: user tables, directories, aliases, the view and link tables, the data tables,
// access rules, templates, the engine binding, post slots, and finally sd_.
void LarkdbTest::SetUp() {
  UserTablesTest::SetUp();
  if (HasFatalFailure()) return;
  CreateSqlSemaphore();
  const std::string root = Root();
  for (const char* dir : {"LarkDB", "htdocs/database", "tmpl2", "temp"}) lark::test::MakeDirs(root + "/" + dir);
  // LarkData is the alias that every cursor in these tests opens.
  ASSERT_EQ(dbe::AddAlias("LARKDB", "PATH:" + root + "/LarkDB", false), dbe::kOk);
  ASSERT_EQ(dbe::AddAlias("LarkData", "PATH:" + root + "/htdocs/database", false), dbe::kOk);

  std::vector<std::vector<std::string>> views, links;
  // Converts the view rows into the string rows that Load appends to ldviews.
  for (const ViewRow& v : kViews) views.push_back({v.name, v.type, v.allowOwner, v.allowMacros, v.templatePath, v.main});
  // Each link row is copied whole, all 10 columns.
  for (const auto& l : kLinks) links.emplace_back(std::begin(l), std::end(l));
  Load(root + "/LarkDB", SourceFile("plugins/larkdb/tables/larkdb.txt"), views, links);
  if (HasFatalFailure()) return;
  // Loads the tables that the views read into htdocs/database, the LarkData path.
  Load(root + "/htdocs/database", SourceFile("plugins/larkdb/tests/fixture_data.txt"));
  if (HasFatalFailure()) return;

  // Sets the "QUERY" rule for each view. NORULE gets none. MEMBERS is enforced for the group
  // SALES. GUEST_EDIT is enforced with no group but names the user BOB. Every other view gets a
  // rule that is not enforced.
  WithRoutines([](userdb::UserDb& routines) {
    for (const ViewRow& v : kViews) {
      const std::string_view name = v.name;
      const userdb::RuleKey key{"LARKDB", name, "QUERY"};
      if (name == "NORULE") continue;
      if (name == "MEMBERS") {
        const std::string sales[] = {"SALES"};
        routines.SetAccess(key, 1, sales, "I", {});
      } else if (name == "GUEST_EDIT") {
        routines.SetAccess(key, 1, {}, "I", {});
        const std::string bob[] = {"BOB"};
        routines.SetAccessUsers(key, bob);
      } else {
        routines.SetAccess(key, 0, {}, "I", {});
      }
    }
  });

  // The error page as the demo has it: it never prints $VIEW.
  WriteTemplate("LarkDB/debug.htm",
                "DEBUG E1=[<$ERROR 1>] E2=[<$ERROR 2>] INFO=[<$ERRORINFO>]\n");
  // Prints the view and its first two parameters, so query tests can check how a URL was split.
  WriteTemplate("LarkDB/list.htm", "LIST view=[<$VIEW>] p0=[<$PARAM 0>] p1=[<$PARAM 1>] e1=[<$ERROR 1>]\n");
  WriteTemplate("tmpl2/list.htm", "OTHER LIST\n");

  ::setenv(platform::kProgramDirEnv, root.c_str(), 1);
  // Links the page engine library into the root, which the program-directory variable names,
  // before the binding is initialised. The binding must return 1.
  std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/weaver32.so", root + "/weaver32.so");
  ASSERT_EQ(plugin::InitPageEngineBinding(), 1);
  // Needed before any Post. TearDown frees the slots.
  plugin::InitPostSlots();

  // Keeps the trailing slash, since TempDir points at this buffer.
  std::snprintf(tempDir_, sizeof tempDir_, "%s/temp/", root.c_str());
  sd_.Version = LARK_INTERFACE_VERSION;
  sd_.Cid = 1;
  // Only bytes 0 and 3 are set here. As overwrites all four.
  sd_.ClientAddr[0] = 127;
  sd_.ClientAddr[3] = 1;
  sd_.TempDir = tempDir_;
  // These point into the fixture's own buffers, so writing login_ in As changes what every later
  // command sees.
  sd_.LoginName = login_;
  sd_.Password = password_;
  sd_.SentName = sent_;
  // Run reads a command's page from this file.
  outPath_ = root + "/temp/DLL1.HTM";
}

// Frees the post slots and the engine binding before the base tear-down, in the reverse order of
// SetUp.
void LarkdbTest::TearDown() {
  plugin::FreePostSlots();
  plugin::FreePageEngineBinding();
  ::unsetenv(platform::kProgramDirEnv);
  UserTablesTest::TearDown();
}

// The output buffer is prefilled with 'z'. The arguments are copied with a closing NUL because the
// callback takes a C string.
std::string LarkdbTest::Exec(PageType& page, int32_t code, std::string_view args) {
  std::vector<char> out(kTokenOutputSize, 'z');
  std::vector<char> a(args.begin(), args.end());
  a.push_back('\0');
  DatabasePageCallback(&sd_, code, a.data(), &page, out.data());
  return out.data();
}

void LarkdbTest::WriteTemplate(const std::string& relative, std::string_view text) {
  lark::test::WriteFile(Root() + "/" + relative, text);
}

// enforce becomes the access value 1 or 0. The user list is set only when it is non-empty.
void LarkdbTest::AddRule(const userdb::RuleKey& key, bool enforce, std::initializer_list<std::string> users) {
  const std::vector<std::string> list(users);
  WithRoutines([&](userdb::UserDb& routines) {
    routines.SetAccess(key, enforce ? 1 : 0, {}, "I", {});
    if (!list.empty()) routines.SetAccessUsers(key, list);
  });
}

RequestType& LarkdbTest::Parse(std::string_view url) {
  ParseRequest(url, &request_);
  return request_;
}

// Removes the previous page first, so "<no output>" means this run wrote none. RunCommand gets a
// path buffer of LARK_PATH_BUF chars.
int LarkdbTest::Run(std::string_view url, int postSlot) {
  std::remove(outPath_.c_str());
  std::string path = outPath_;
  path.resize(LARK_PATH_BUF);
  const int r = RunCommand(&sd_, postSlot, url, path.data());
  output_ = lark::test::FileExists(outPath_) ? lark::test::ReadFile(outPath_) : "<no output>";
  return r;
}

void LarkdbTest::Post(int cid, std::string_view url, std::string_view body) {
  // The upload limit is 1000000 bytes. The whole body is sent in one call, then the form is
  // finished and interpreted.
  ASSERT_EQ(plugin::BeginPost(cid, url, outPath_, 1000000, plugin::PostClient(&sd_)), 1);
  ASSERT_EQ(plugin::ResumePost(cid, body.data(), static_cast<int32_t>(body.size())), 1);
  plugin::FinishPost(cid);
  if (auto form = plugin::GetPostForm(cid)) form->Interpret();
}

// Reads the column NAME, or the first column when there is none, since FieldNumber returns 0 for a
// missing name. It returns nothing when the cursor cannot be set to the beginning.
std::vector<std::string> LarkdbTest::Names(plugin::Cursor& cursor) {
  std::vector<std::string> names;
  std::uint16_t field = cursor.FieldNumber("NAME");
  if (field == 0) field = 1;
  if (cursor.SetToBegin() != dbe::kOk) return names;
  while (cursor.Next() == dbe::kOk) names.push_back(cursor.GetFieldText(field));
  return names;
}

}  // namespace lark::larkdb::test
