// The test data set and the engine test fixture.
#include "dataset.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "kz/shared_state.h"
#include "kzgen/generator.h"

namespace kz_test {

// `dir_` is created before this body runs, so kzgen writes into a fresh folder.
DataSet::DataSet(std::set<std::string> variants, std::set<std::string> damage, int nodes, int bigMessages) {
  kzgen::Options o;
  o.outDir = dir_.path();
  o.nodes = nodes;
  o.bigMessages = bigMessages;
  o.variants = std::move(variants);
  o.damage = std::move(damage);
  std::string error;
  if (!kzgen::Generate(o, &error)) ADD_FAILURE() << "kzgen: " << error;
  std::ifstream in(dir_ / "manifest.json");
  // With exceptions off, a missing or malformed manifest yields a discarded value instead of
  // throwing.
  manifest_ = nlohmann::json::parse(in, nullptr, false);
  ::setenv("KZDRIVES", ("K=" + dir_.path()).c_str(), 1);
  lark::kz::DriveMap::ReloadForTests();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int64_t MTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  // For example, 2 s and 5 ns gives 2000000005.
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void EngineTest::SetUp() {
  lark::kz::ShutdownForTests();
  auto counter = pauses_;
  // Each pause bumps the shared counter instead of sleeping, and the count is not reset by a later
  // SetUp.
  lark::kz::SetSleeper([counter](int) { ++*counter; });
  lark::kz::SetSyncEnabled(false);
  lark::kz::SetLogSink([this](std::string_view s) { logLines_.emplace_back(s); });
  ::unsetenv("KZBBS");
}

void EngineTest::TearDown() {
  lark::kz::ShutdownForTests();
  // Also drops any file wrapper a test left installed.
  lark::kz::SetFileWrapperForTests(nullptr);
}

}  // namespace kz_test
