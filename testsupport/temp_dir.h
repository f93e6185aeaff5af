// A temporary folder removed with everything in it when the object goes,
// and small file helpers for tests.
#pragma once

#include <string>
#include <string_view>

namespace lark::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder, without a trailing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);

// The per-process folder testmain made (configuration and runtime live in it).
const std::string& ProcessScratch();

}  // namespace lark::test
