// The fixture of the export-layer tests: the engine's state and the export
// layer's live handles reset around each test, a handle made through
// TallowbrookInit, and snapshots of the header locks of a handle's files.
#pragma once

#include "kz_api.h"  // with its prototypes (KZ_API_PROTOTYPES)
#include "support/area_fixture.h"
#include "support/short_string.h"

namespace kz_test {

class ExportTest : public AreaTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // TallowbrookInit on the data set's folder (no order files); fails the
  // test when it answers none.
  HandleRec* Init(const DataSet& ds);
  // Frees every live handle and returns the engine to its state after
  // load, for loops over data sets.
  void Restart();
};

// The host files (HDR, MSG, member file, KZ2, EDF) a handle has open.
std::vector<std::string> OpenFilesOf(HandleRec* h);

// Takes the header lock (bytes 0..11) of `path` through a new open file
// description and lets it go again: true when it could be taken at once.
bool HeaderLockFree(const std::string& path);

}  // namespace kz_test
