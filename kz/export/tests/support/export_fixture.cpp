// The export-layer test fixture.
#include "support/export_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "kz/handle.h"
#include "module_state.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace kz_test {

// Freeing leftover live handles before the engine setup keeps one test's handles out of the next
// test's counts.
void ExportTest::SetUp() {
  lark::kz::api::ShutdownForTests();
  EngineTest::SetUp();
}

void ExportTest::TearDown() {
  lark::kz::api::ShutdownForTests();
  AreaTest::TearDown();
}

void ExportTest::Restart() {
  lark::kz::api::ShutdownForTests();
  EngineTest::SetUp();
}

// The two other path arguments are empty short strings and the banner buffer starts zeroed; on
// failure the test is marked failed but null is still returned.
HandleRec* ExportTest::Init(const DataSet& ds) {
  uint8_t banner[KZ_BANNER_SIZE] = {};
  HandleRec* h = TallowbrookInit(PStr(ds.dir()), PStr(), PStr(), banner);
  EXPECT_NE(h, nullptr);
  return h;
}

std::vector<std::string> OpenFilesOf(HandleRec* hr) {
  std::vector<std::string> paths;
  // Only the open files among the five are listed, in the fixed order HDR, MSG, member, KZ2, EDF.
  lark::kz::Handle* h = lark::kz::Handle::FromBlock(hr);
  for (lark::kz::RecordFile* f : {&h->Area().hdr, &h->Area().msg, &h->Area().mbr, &h->Dir().kz2, &h->Dir().edf})
    if (f->IsOpen()) paths.push_back(f->Path());
  return paths;
}

bool HeaderLockFree(const std::string& path) {
  // The lock is tried through a new open file description, so a lock held by the handle's own
  // description shows as taken; bytes 0..11 are 12 bytes from offset 0.
  lark::platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  if (lark::platform::TryLockRange(fd.get(), 0, 12, lark::platform::LockKind::Exclusive) != 0) return false;
  lark::platform::UnlockRange(fd.get(), 0, 12);
  return true;
}

}  // namespace kz_test
