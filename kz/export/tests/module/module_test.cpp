// kz.so as the plug-ins meet it: loaded by name through the platform
// loader, exactly its entry points exported, one instance per process
// whoever loads it, and really unloaded by the last unload.
#include <gtest/gtest.h>
#include <stdio.h>

#include "exported_names.h"
#include "module_fixture.h"

using namespace kz_module_test;

// The size check guards the expected list itself, so a name dropped from both the list and the
// library is still caught; the equality below then rules out any missing or extra export.
TEST(KzModule, ExportsExactlyItsEntryPoints) {
  EXPECT_EQ(ExportedNames().size(), 56u) << "the 53 of the table, the error counter, init and exit";
  const auto found = lark::test::ExportedSymbols(std::string(LARK_BIN_DIR) + "/kz.so");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, ExportedNames());
}

// Each name must resolve through the loader, and HandleSize must agree with KZ_HANDLE_SIZE as the
// header states it.
TEST(KzModule, EveryNameResolvesThroughTheLoader) {
  KzLibrary kz;
  ASSERT_TRUE(kz);
  for (const std::string& name : ExportedNames()) EXPECT_NE(kz.Get<void*>(name.c_str()), nullptr) << name;
  EXPECT_EQ(kz.Get<KzHandleSizeFn>("HandleSize")(), KZ_HANDLE_SIZE);
}

TEST(KzModule, TwoLibrariesLoadingKzShareOneInstanceAndTheLastUnloadUnmapsIt) {
  BoardSet ds;
  ::setenv("LARK_PROGRAM_DIR", LARK_BIN_DIR, 1);
  std::string error;
  // LARK_PROGRAM_DIR, set just above, is where the probes' by-name load looks, so both find the
  // same kz.so in LARK_BIN_DIR.
  lark::platform::Library a = lark::platform::Library::LoadPath(std::string(PROBE_DIR) + "/probe_a.so", &error);
  ASSERT_TRUE(a) << error;
  lark::platform::Library b = lark::platform::Library::LoadPath(std::string(PROBE_DIR) + "/probe_b.so", &error);
  ASSERT_TRUE(b) << error;
  using LoadFn = int (*)();
  using InitFn = HandleRec* (*)(const uint8_t*);
  using DoneFn = void (*)(HandleRec*);
  using CountFn = int32_t (*)();
  using UnloadFn = void (*)();
  ASSERT_EQ(a.Get<LoadFn>("ProbeLoad")(), 1);
  ASSERT_EQ(b.Get<LoadFn>("ProbeLoad")(), 1);
  const std::string kzPath = std::string(LARK_BIN_DIR) + "/kz.so";
  // Two loads counted on one path mean one mapped instance.
  EXPECT_EQ(lark::platform::LoadCount(kzPath), 2);

  // The handle is made through probe a but counted and ended through probe b, so both share one
  // handle table.
  HandleRec* h = a.Get<InitFn>("ProbeInit")(PStr(ds.dir()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(a.Get<CountFn>("ProbeHandleCount")(), 1);
  EXPECT_EQ(b.Get<CountFn>("ProbeHandleCount")(), 1) << "the handle made through the other library counts";
  b.Get<DoneFn>("ProbeDone")(h);
  EXPECT_EQ(a.Get<CountFn>("ProbeHandleCount")(), 0);

  // After a's unload, kz.so stays mapped; b's unload brings the count to 0 and unmaps it.
  a.Get<UnloadFn>("ProbeUnload")();
  EXPECT_TRUE(Mapped(kzPath)) << "one load is left";
  b.Get<UnloadFn>("ProbeUnload")();
  EXPECT_EQ(lark::platform::LoadCount(kzPath), 0);
  EXPECT_FALSE(Mapped(kzPath)) << "the last unload unmaps kz.so";
}
