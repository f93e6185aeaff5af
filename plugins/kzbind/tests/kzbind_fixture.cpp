// The binding tests' fixtures.
#include "kzbind_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "kzbind/engine_session.h"
#include "kzgen/generator.h"
#include "pluginlib/log.h"

namespace kzbind_test {
namespace {

// Guards the captured log lines and engine pauses. The sinks may be called from other threads.
// LoggedLines and Pauses return copies taken under it.
std::mutex g_lock;
std::vector<std::string> g_lines;
std::vector<std::chrono::milliseconds> g_pauses;

void CaptureLine(const char* line) {
  std::lock_guard guard(g_lock);
  g_lines.emplace_back(line);
}

void RecordPause(std::chrono::milliseconds ms) {
  std::lock_guard guard(g_lock);
  g_pauses.push_back(ms);
}

}  // namespace

std::vector<std::string> LoggedLines() {
  std::lock_guard guard(g_lock);
  return g_lines;
}

std::vector<std::chrono::milliseconds> Pauses() {
  std::lock_guard guard(g_lock);
  return g_pauses;
}

// Each test starts with no captured lines or pauses. The program folder points at a fresh
// temporary folder. Log lines and engine sleeps are recorded instead of written or waited.
void ProgramFolderTest::SetUp() {
  {
    std::lock_guard guard(g_lock);
    g_lines.clear();
    g_pauses.clear();
  }
  ::setenv("LARK_PROGRAM_DIR", dir_.path().c_str(), 1);
  lark::plugin::SetLogSink(&CaptureLine);
  lark::kzbind::SetEngineSleep(&RecordPause);
}

void ProgramFolderTest::TearDown() {
  // The session pool is freed while the log and sleep hooks are still set, so anything logged
  // during the free is still captured.
  lark::kzbind::FreeEngineSessionPool();
  lark::kzbind::SetSymbolLookup(nullptr);
  lark::kzbind::SetEngineSleep(nullptr);
  lark::plugin::SetLogSink(nullptr);
  ::unsetenv("LARK_PROGRAM_DIR");
}

void ProgramFolderTest::WriteIni(const std::string& text) { lark::test::WriteFile(dir_ / "HTTPSERV.INI", text); }

void FakeEngineTest::SetUp() {
  ProgramFolderTest::SetUp();
  ::unsetenv("FAKE_KZ_FAIL_INIT");
}

void FakeEngineTest::TearDown() {
  // The base teardown frees the session pool before the fake library is unloaded.
  ProgramFolderTest::TearDown();
  fake_.Unload();
  ::unsetenv("FAKE_KZ_FAIL_INIT");
}

void FakeEngineTest::InstallFake() {
  // Overwriting lets a test install the fake again over an earlier copy.
  std::filesystem::copy_file(FAKE_KZ, FakePath(), std::filesystem::copy_options::overwrite_existing);
  std::string error;
  fake_ = lark::platform::Library::Load("KZ.DLL", &error);
  ASSERT_TRUE(fake_) << error;
}

// Each accessor looks up one of the fake's own counting exports in the loaded library. InstallFake
// must have succeeded first.
int FakeEngineTest::Calls(const char* name) const { return fake_.Get<int (*)(const char*)>("FakeKzCalls")(name); }

int FakeEngineTest::TotalCalls() const { return fake_.Get<int (*)()>("FakeKzTotalCalls")(); }

std::string FakeEngineTest::LastText() const { return fake_.Get<const char* (*)()>("FakeKzLastText")(); }

void RealEngineTest::SetUp() {
  ProgramFolderTest::SetUp();
  // Generates a board with the test's variants into board_ and reads its manifest.
  kzgen::Options o;
  o.outDir = board_.path();
  o.variants = variants_;
  std::string error;
  ASSERT_TRUE(kzgen::Generate(o, &error)) << error;
  std::ifstream in(board_ / "manifest.json");
  manifest_ = nlohmann::json::parse(in);
  // kz.so reads the drive map when it loads.
  ::setenv("KZDRIVES", ("K=" + board_.path()).c_str(), 1);
  // The real engine is linked under the name the binding loads. The ini then points CONFIG.KZ2 at
  // the generated board.
  std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/kz.so", KzPath());
  WriteIni("[KZBBS]\nCONFIG.KZ2=" + board_.path() + "\n");
}

}  // namespace kzbind_test
