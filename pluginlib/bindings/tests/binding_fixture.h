// A program folder of its own for each binding test, into which the test
// copies the stand-in libraries it needs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "temp_dir.h"

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("LARK_PROGRAM_DIR", dir_.path().c_str(), 1); }
  void TearDown() override {
    lark::plugin::FreeHostApi();
    lark::plugin::FreePageEngineBinding();
    ::unsetenv("LARK_PROGRAM_DIR");
  }
  // Copies STUB_DIR/<variant>/<file> into the program folder.
  void Install(const std::string& variant, const std::string& file) {
    std::filesystem::copy_file(std::string(STUB_DIR) + "/" + variant + "/" + file, dir_ / file,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string Installed(const std::string& file) const { return dir_ / file; }

  lark::test::TempDir dir_;
};
