// The loader: the library-name rule, the name-to-file mapping, and the
// counted init and exit of the loading contract.
#include "platform/library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "temp_dir.h"

using namespace lark::platform;

namespace {
// Every path the loader reports looking at, in call order, for the tests that install Spy.
std::vector<std::string> g_touched;
void Spy(const char* path) { g_touched.push_back(path); }
}  // namespace

// Valid names in this table are 1 to 8 letters, digits or underscores: 12345678 has 8 and passes,
// and VERYLONGNAME has 12 and fails. A dot, slash, backslash, space or non-ASCII byte also fails.
TEST(LibraryName, RuleTable) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"LARKDB", true}, {"a_1", true},   {"KZ", true},          {"12345678", true},
      {"", false},      {"a.b", false},  {"a/b", false},        {"C:\\X", false},
      {"VERYLONGNAME", false}, {"..", false}, {"a b", false},   {"na\xe9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidLibraryName(c.name), c.ok) << c.name;
}

TEST(LibraryName, MapsToLowerCaseSoInTheFolder) {
  // A .DLL suffix is dropped whatever its case, the name is lowercased and .so is added, with or
  // without a trailing slash on the folder.
  EXPECT_EQ(LibraryPath("LARKDB", "/opt/lark"), "/opt/lark/larkdb.so");
  EXPECT_EQ(LibraryPath("LARKDB.DLL", "/opt/lark/"), "/opt/lark/larkdb.so");
  EXPECT_EQ(LibraryPath("Weaver32.dll", "/x"), "/x/weaver32.so");
  EXPECT_FALSE(LibraryPath("C:\\X.DLL", "/x"));
  EXPECT_FALSE(LibraryPath("../evil", "/x"));
  // .DLL alone leaves an empty name, which the rule refuses.
  EXPECT_FALSE(LibraryPath(".DLL", "/x"));
}

TEST(LibraryLoad, RefusedNamesNeverTouchTheFileSystem) {
  g_touched.clear();
  SetLoaderSpy(Spy);
  for (const char* bad : {"", "a.b", "a/b", "C:\\X", "VERYLONGNAME", "../x"}) {
    std::string err;
    Library lib = Library::Load(bad, &err, TEST_MODULE_DIR);
    EXPECT_FALSE(lib) << bad;
    EXPECT_NE(err.find("invalid library name"), std::string::npos) << err;
  }
  // Refused names fail before any look at the file system.
  EXPECT_TRUE(g_touched.empty());
  Library ok = Library::Load("LARKDB", nullptr, TEST_MODULE_DIR);
  // A valid name takes exactly one look.
  EXPECT_EQ(g_touched.size(), 1u);
  SetLoaderSpy(nullptr);
}

// Two loads spelled differently reach one file: the count is 2, init runs once, and exit waits for
// the last of the two, which is b leaving the scope.
TEST(LibraryLoad, InitOnceAcrossTwoLoadsExitOnTheLast) {
  lark::test::TempDir dir;
  std::string log = dir / "mod.log";
  ::setenv("LARK_TEST_MODLOG", log.c_str(), 1);
  std::string path = std::string(TEST_MODULE_DIR) + "/larkdb.so";
  {
    Library a = Library::Load("LARKDB", nullptr, TEST_MODULE_DIR);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.path(), path);
    Library b = Library::Load("larkdb.dll", nullptr, TEST_MODULE_DIR);
    ASSERT_TRUE(b);
    EXPECT_EQ(LoadCount(path), 2);
    auto inits = a.Get<int (*)()>("TestModInits");
    ASSERT_NE(inits, nullptr);
    EXPECT_EQ(inits(), 1);
    EXPECT_EQ(lark::test::ReadFile(log), "init\n");
    // Dropping a leaves b's load in place, so no exit is logged yet.
    a.Unload();
    EXPECT_EQ(lark::test::ReadFile(log), "init\n");
    // A missing symbol gives nullptr without failing the library.
    EXPECT_EQ(b.Symbol("NoSuchEntry"), nullptr);
  }
  EXPECT_EQ(lark::test::ReadFile(log), "init\nexit\n");
  EXPECT_EQ(LoadCount(path), 0);
  ::unsetenv("LARK_TEST_MODLOG");
}

TEST(LibraryLoad, RefusedInitFailsTheLoad) {
  ::setenv("LARK_TEST_MODREFUSE", "1", 1);
  std::string err;
  // The variable is unset right after this load so that the refusal reaches no later load.
  Library lib = Library::Load("LARKDB", &err, TEST_MODULE_DIR);
  ::unsetenv("LARK_TEST_MODREFUSE");
  EXPECT_FALSE(lib);
  EXPECT_NE(err.find("refused"), std::string::npos);
  // A refused init leaves no load counted.
  EXPECT_EQ(LoadCount(std::string(TEST_MODULE_DIR) + "/larkdb.so"), 0);
}

TEST(LibraryLoad, FileExistsIsReportedToTheSpy) {
  g_touched.clear();
  SetLoaderSpy(Spy);
  const std::string present = std::string(TEST_MODULE_DIR) + "/larkdb.so";
  EXPECT_TRUE(LibraryFileExists(present));
  EXPECT_FALSE(LibraryFileExists(std::string(TEST_MODULE_DIR) + "/nosuch.so"));
  EXPECT_FALSE(LibraryFileExists(TEST_MODULE_DIR)) << "a folder is not a library";
  EXPECT_FALSE(LibraryFileExists(""));
  SetLoaderSpy(nullptr);
  // There are four calls but three looks: the empty path is turned down without one.
  EXPECT_EQ(g_touched.size(), 3u) << "every look at the file system is seen";
}

// The loader must accept a Load from inside an init and an Unload from inside an exit; both counts
// are back to 0 once the outer library is gone.
TEST(LibraryLoad, InitAndExitMayLoadAndUnloadOtherLibraries) {
  const std::string inner = std::string(TEST_MODULE_DIR) + "/larkdb.so";
  {
    std::string err;
    Library outer = Library::Load("NESTMOD", &err, TEST_MODULE_DIR);
    ASSERT_TRUE(outer) << err;
    EXPECT_EQ(LoadCount(inner), 1) << "loaded by the outer library's init";
  }
  EXPECT_EQ(LoadCount(inner), 0) << "unloaded by its exit";
  EXPECT_EQ(LoadCount(std::string(TEST_MODULE_DIR) + "/nestmod.so"), 0);
}

TEST(LibraryLoad, MissingFileSaysWhy) {
  std::string err;
  Library lib = Library::Load("NOSUCH", &err, TEST_MODULE_DIR);
  EXPECT_FALSE(lib);
  EXPECT_NE(err.find("nosuch.so"), std::string::npos) << err;
}

TEST(LibraryLoad, KeptLibraryOutlivesItsLastUnloadAndIsTheSameInstanceWhenLoadedAgain) {
  std::string path = std::string(TEST_MODULE_DIR) + "/keepmod.so";
  int (*inits)() = nullptr;
  {
    Library lib = Library::Load("KEEPMOD", nullptr, TEST_MODULE_DIR);
    ASSERT_TRUE(lib);
    inits = lib.Get<int (*)()>("TestModInits");
    ASSERT_NE(inits, nullptr);
    EXPECT_EQ(inits(), 1);
    // KeepLoaded takes an address inside the library; a stack address or nullptr lies in none, and
    // both give false.
    EXPECT_TRUE(KeepLoaded(reinterpret_cast<const void*>(inits)));
  }
  EXPECT_EQ(LoadCount(path), 0);
  // The pointer can still be called although the load count is 0.
  EXPECT_EQ(inits(), 1) << "still mapped after the last unload";
  Library again = Library::Load("KEEPMOD", nullptr, TEST_MODULE_DIR);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.Get<int (*)()>("TestModInits"), inits);
  // The same address comes back and the init counter goes on from 1 to 2, so the library's state
  // outlived its last unload.
  EXPECT_EQ(inits(), 2) << "the same instance, initialised again";
  int onStack = 0;
  EXPECT_FALSE(KeepLoaded(&onStack));
  EXPECT_FALSE(KeepLoaded(nullptr));
}
