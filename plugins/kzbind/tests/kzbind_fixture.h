// Fixtures of the binding's tests. FakeEngineTest gives each test a program
// folder of its own (LARK_PROGRAM_DIR) into which it copies the stand-in
// engine, captures the binding's log lines, records the pool's pauses
// instead of sleeping, and holds a load of the stand-in so that its call
// counts outlive the sessions. RealEngineTest puts the build's kz.so into
// such a folder beside a kzgen standard set that KZDRIVES maps as K:.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "kzbind/session_pool.h"
#include "platform/library.h"
#include "temp_dir.h"

namespace kzbind_test {

// Log lines the binding wrote since the fixture started.
std::vector<std::string> LoggedLines();
// Pauses the pool asked for since the fixture started.
std::vector<std::chrono::milliseconds> Pauses();

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::string& ProgramFolder() const { return dir_.path(); }
  // Writes HTTPSERV.INI of the program folder.
  void WriteIni(const std::string& text);

  lark::test::TempDir dir_;
};

class FakeEngineTest : public ProgramFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Copies the stand-in into the program folder as kz.so and loads it.
  void InstallFake();
  std::string FakePath() const { return dir_ / "kz.so"; }
  // Calls of an export of the stand-in so far; all calls.
  int Calls(const char* name) const;
  int TotalCalls() const;
  // The last name or folder the stand-in was given.
  std::string LastText() const;

  lark::platform::Library fake_;
};

class RealEngineTest : public ProgramFolderTest {
 protected:
  void SetUp() override;
  std::string KzPath() const { return dir_ / "kz.so"; }
  const std::string& Board() const { return board_.path(); }
  const nlohmann::json& Manifest() const { return manifest_; }

  lark::test::TempDir board_;
  nlohmann::json manifest_;
  std::set<std::string> variants_;  // kzgen's, set before SetUp
};

}  // namespace kzbind_test
