// Static file resolution: aliases, index documents, the .htm/.html swap,
// names without case, and confinement to the root.
#include "engine/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "engine/request.h"
#include "temp_dir.h"

using namespace lark::server;
using lark::test::MakeDirs;
using lark::test::TempDir;
using lark::test::WriteFile;

namespace {

// The root has a folder with index.html, one with no index and one with only index.htm; docs is
// the alias target, outside is reached by a symlink from the root, and HTTPSERV.INI sits one level
// above the root as a traversal target.
class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "htdocs";
    MakeDirs(root + "/sub");
    MakeDirs(root + "/noindex");
    MakeDirs(root + "/onlyhtm");
    MakeDirs(dir / "docs");
    MakeDirs(dir / "outside");
    WriteFile(root + "/index.html", "i");
    WriteFile(root + "/sub/index.html", "s");
    WriteFile(root + "/onlyhtm/index.htm", "o");
    WriteFile(root + "/page.html", "p");
    WriteFile(root + "/other.htm", "q");
    WriteFile(root + "/Mixed.TXT", "m");
    WriteFile(root + "/my file.htm", "f");
    WriteFile(dir / "docs/x.htm", "d");
    WriteFile(dir / "outside/secret.txt", "secret");
    WriteFile(dir / "HTTPSERV.INI", "[Network]\n");
    ::symlink((dir / "outside").c_str(), (root + "/escape").c_str());
    // The key is upper-case because ResolveStatic upper-cases the first component before the
    // lookup.
    aliases["DOCS"] = dir / "docs/";
  }

  // No RootFolders or log is given, so each call builds its own and logs nothing.
  StaticFile Resolve(std::string_view url) {
    StaticLookup lk;
    lk.homeDir = root + "/";
    lk.alias = [this](std::string_view key) -> std::optional<std::string> {
      auto it = aliases.find(std::string(key));
      if (it == aliases.end()) return std::nullopt;
      return it->second;
    };
    return ResolveStatic(lk, url);
  }

  // Found paths are real paths, so expectations go through realpath too, falling back to p when it
  // fails.
  std::string Real(const std::string& p) {
    char buf[4096];
    return ::realpath(p.c_str(), buf) ? buf : p;
  }

  TempDir dir;
  std::string root;
  std::map<std::string, std::string> aliases;
};

}  // namespace

TEST_F(StaticFiles, FoundFiles) {
  struct Case {
    const char* url;
    const char* file;  // under the temp folder
  } cases[] = {
      {"", "htdocs/index.html"},
      {"sub", "htdocs/sub/index.html"},
      {"sub/", "htdocs/sub/index.html"},
      {"sub\\", "htdocs/sub/index.html"},
      {"onlyhtm/", "htdocs/onlyhtm/index.htm"},
      {"page.htm", "htdocs/page.html"},
      {"other.html", "htdocs/other.htm"},
      {"mixed.txt", "htdocs/Mixed.TXT"},
      {"INDEX.HTML", "htdocs/index.html"},
      {"my file.htm", "htdocs/my file.htm"},
      {"docs/x.htm", "docs/x.htm"},
      {"DOCS/x.htm", "docs/x.htm"},
      {"sub//index.html", "htdocs/sub/index.html"},
      {"./page.html", "htdocs/page.html"},
  };
  for (const Case& c : cases) {
    StaticFile f = Resolve(c.url);
    EXPECT_TRUE(f.found) << c.url;
    EXPECT_EQ(f.path, Real(dir / c.file)) << c.url;
  }
}

// Not found: a missing file, a folder without an index, ".." in any position (after an alias too),
// a symlink leading out of the root, an undecoded "%2e%2e", and a file used as a folder.
TEST_F(StaticFiles, NotFoundAndTraversal) {
  for (const char* url : {"missing.txt", "noindex/", "noindex", "../HTTPSERV.INI", "..\\HTTPSERV.INI",
                          "sub/../../HTTPSERV.INI", "docs/../../HTTPSERV.INI", "escape/secret.txt",
                          "%2e%2e/HTTPSERV.INI", "page.html/x"}) {
    StaticFile f = Resolve(url);
    EXPECT_FALSE(f.found) << url;
  }
  // A decoded path never climbs out either.
  EXPECT_FALSE(Resolve(PercentDecode("%2e%2e/HTTPSERV.INI")).found);
  // The decoded backslash becomes "/" inside ResolveStatic, so ".." is still caught.
  EXPECT_FALSE(Resolve(PercentDecode("..%5cHTTPSERV.INI")).found);
}

// The folder part is upper-cased and keeps its trailing slash.
TEST(AccessKey, UpperCasedFolderWithItsSlash) {
  EXPECT_EQ(AccessKeyOf("/srv/www/Sub/x.htm"), "/SRV/WWW/SUB/");
}
