// The fixture of the tests that load kz.so through the platform loader: a
// kzgen data set with KZDRIVES naming it, the library loaded as "KZ.DLL"
// from the build's program folder, its exports looked up by name, and short
// strings for the calls. Nothing of the engine is linked in.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kz_api.h"
#include "platform/library.h"
#include "temp_dir.h"

namespace kz_module_test {

// Every name kz.so exports.
const std::set<std::string>& ExportedNames();

class PStr {
 public:
  PStr(std::string_view text = {});
  operator const uint8_t*() const { return bytes_.data(); }

 private:
  std::array<uint8_t, 256> bytes_{};
};

// A kzgen data set in a temporary folder; KZDRIVES maps K to it.
class BoardSet {
 public:
  explicit BoardSet(std::set<std::string> variants = {}, int nodes = 2);
  const std::string& dir() const { return dir_.path(); }
  std::string operator/(std::string_view rel) const { return dir_ / rel; }

 private:
  lark::test::TempDir dir_;
};

// kz.so loaded through the platform loader; unloaded at the end.
class KzLibrary {
 public:
  KzLibrary();
  explicit operator bool() const { return static_cast<bool>(lib_); }
  template <class Fn>
  Fn Get(const char* name) const {
    auto fn = lib_.Get<Fn>(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  const std::string& path() const { return lib_.path(); }
  void Unload() { lib_.Unload(); }

 private:
  lark::platform::Library lib_;
};

// True when a library of this path is mapped in the process.
bool Mapped(const std::string& path);

}  // namespace kz_module_test
