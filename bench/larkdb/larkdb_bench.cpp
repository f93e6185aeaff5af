// Benchmarks of the database-page plug-in over the demo site's tables,
// made with the table loader from the plug-in's descriptions in a temporary
// folder: ParseRequest on a request of 16 components, OpenView of the
// one-cursor view CITIES and of the master/detail view COUNTRY in a session
// whose tables are already open, a 20-row list page run by the page-script
// engine of the build on this thread, and the same page handed to a one-off
// thread of the page workers while the caller waits. Every figure is the
// time of one call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dbe/dbe.h"
#include "dbload/description.h"
#include "dbload/loader.h"
#include "larkdb/commands.h"
#include "larkdb/page.h"
#include "larkdb/page_workers.h"
#include "larkdb/request.h"
#include "larkdb/views.h"
#include "platform/program_dir.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/session_pool.h"
#include "userdb/schema.h"
#include "userdb/user_routines.h"

namespace {

using namespace lark;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "larkdb_bench: %s\n", what.c_str());
    std::exit(1);
  }
}

std::string Source(const std::string& relative) {
  std::ifstream in(std::string(LARK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The described tables, with the ROW lines of `rows` (TABLE name, then
// its rows) added to the tables of the same names.
void Load(const std::string& folder, const std::string& description, const std::string& rows = {}) {
  dbload::DescriptionError error;
  auto tables = dbload::ParseDescription(description, &error);
  Check(tables.has_value(), "description line " + std::to_string(error.line) + ": " + error.text);
  std::istringstream lines(rows);
  std::string line, table;
  while (std::getline(lines, line)) {
    if (line.rfind("TABLE ", 0) == 0) table = line.substr(6);
    if (line.rfind("ROW\t", 0) != 0) continue;
    dbload::DescribedRow row;
    std::istringstream fields(line.substr(4));
    for (std::string v; std::getline(fields, v, '\t');) row.values.push_back(v);
    for (auto& t : *tables) {
      if (t.def.name == table) t.rows.push_back(row);
    }
  }
  std::filesystem::create_directories(folder);
  const dbload::LoadResult result = dbload::LoadTables(folder, *tables);
  Check(result.ok, "cannot load " + folder + ": " + result.error.text);
}

// The demo's view and data tables, the user tables with the views' rules,
// the session pool and one session held, made once.
struct Site {
  std::string dir;
  SERVERDATA sd{};
  char login[LARK_NAME_BUF] = {};
  std::string outPath;

  Site() {
    char tmpl[] = "/tmp/larkdb-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    dbe::InitParams p;
    p.aliasFile = dir + "/aliases.conf";
    Check(dbe::Init(&p) == dbe::kOk, "the engine does not start");
    Check(dbe::AddAlias("LARKDB", "PATH:" + dir + "/LarkDB", false) == dbe::kOk, "alias LARKDB");
    Check(dbe::AddAlias("LarkData", "PATH:" + dir + "/database", false) == dbe::kOk, "alias LarkData");
    Check(dbe::AddAlias(userdb::kAlias, "PATH:" + dir + "/Data", false) == dbe::kOk, "alias Larkspire");
    Load(dir + "/LarkDB", Source("plugins/larkdb/tables/larkdb.txt"), Source("demo/tables/views.txt"));
    Load(dir + "/database", Source("demo/tables/data.txt"));
    std::filesystem::create_directories(dir + "/Data");
    dbe::Database* users = nullptr;
    Check(dbe::OpenDatabase(dir + "/Data", &users) == dbe::kOk, "user tables");
    Check(userdb::CreateUserTables(users, nullptr) == dbe::kOk, "user tables");
    dbe::CloseDatabase(users);
    {
      userdb::UserDb routines;
      Check(routines.OpenUserDB("", dir + "/Data", "", false), "user tables: " + routines.Reason());
      for (const char* view : {"CITIES", "COUNTRY"}) routines.SetAccess({"LARKDB", view, "QUERY"}, 0, {}, "I", {});
    }
    // The page-script engine of the build, as the program folder's.
    std::ofstream(dir + "/LarkDB/list20.htm")
        << "<$repeat 20><$if $FOUND><$FIELD NAME> <$FIELD POP>\n<$NEXTREC><$end><$end>";
    ::setenv(platform::kProgramDirEnv, dir.c_str(), 1);
    std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/weaver32.so", dir + "/weaver32.so");
    Check(plugin::InitPageEngineBinding() == 1, "the page-script engine");
    outPath = dir + "/page.htm";
    Check(plugin::InitDatabaseLayer(1, 25) == dbe::kOk, "session pool");
    Check(plugin::AcquireSessionSlot(0) != 0, "no session");
    sd.Version = LARK_INTERFACE_VERSION;
    sd.Cid = 1;
    sd.ClientAddr[0] = 127;
    sd.ClientAddr[3] = 1;
    sd.LoginName = login;
  }
  ~Site() { std::filesystem::remove_all(dir); }
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_ParseRequest16(benchmark::State& state) {
  std::string url = "$LARKDB.!query.list.CITIES";
  for (int i = 1; i <= 14; ++i) url += ".arg~2E" + std::to_string(i) + "\"quoted.part\"";
  larkdb::RequestType request;
  for (auto _ : state) {
    larkdb::ParseRequest(url, &request);
    benchmark::DoNotOptimize(request.cacheKey);
  }
  Check(request.componentCount == 16, "the request has 16 components");
}
BENCHMARK(BM_ParseRequest16);

void OpenViewOf(benchmark::State& state, const char* url) {
  Site& site = TheSite();
  larkdb::RequestType request;
  larkdb::ParseRequest(url, &request);
  for (auto _ : state) {
    larkdb::PageType page(&request, -1);
    const int r = larkdb::OpenView(&site.sd, page, request);
    if (r != larkdb::kViewOpened || !page.errorText.empty()) state.SkipWithError(page.errorText.c_str());
    benchmark::DoNotOptimize(page.cursors.Current());
  }
}

void BM_OpenViewCities(benchmark::State& state) { OpenViewOf(state, "$LARKDB.query.list.CITIES"); }
BENCHMARK(BM_OpenViewCities);

void BM_OpenViewCountry(benchmark::State& state) { OpenViewOf(state, "$LARKDB.query.list.COUNTRY.FR"); }
BENCHMARK(BM_OpenViewCountry);

constexpr const char* kListPage = "$LARKDB.query.list20.CITIES.Madrid";

void BM_ListPage20Rows(benchmark::State& state) {
  Site& site = TheSite();
  std::string out = site.outPath;
  for (auto _ : state) {
    if (larkdb::RunCommand(&site.sd, -1, kListPage, out.data()) != 1) state.SkipWithError("the list page failed");
  }
}
BENCHMARK(BM_ListPage20Rows);

// A one-off thread takes a session, runs the page and hands it back.
void BM_ListPage20RowsOnAThread(benchmark::State& state) {
  Site& site = TheSite();
  larkdb::StartWorkers();
  larkdb::SetServerHandle(nullptr);
  std::string out = site.outPath;
  for (auto _ : state) {
    if (larkdb::StartPageRequest(&site.sd, -1, kListPage, out.data()) != 1) state.SkipWithError("the page failed");
  }
  larkdb::StopWorkers();
}
BENCHMARK(BM_ListPage20RowsOnAThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
