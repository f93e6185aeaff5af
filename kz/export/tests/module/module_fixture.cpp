// The kz.so loading fixture.
#include "module_fixture.h"

#include <stdlib.h>

#include <fstream>

#include "kzgen/generator.h"

namespace kz_module_test {

// The full export list of kz.so, including GetHandleCount and the module entry points that the C
// client does not bind.
const std::set<std::string>& ExportedNames() {
  static const std::set<std::string> names = {
      "TallowbrookInit", "TallowbrookDone", "HandleSize",      "GetMemory",       "GetHandleCount",
      "ClearMsg",        "AddLine",         "InsertLine",      "DeleteLine",      "DisposeMsg",
      "AddIAddr",        "SubListCount",    "GetListRAMNo",    "GetListIndexNo",  "GetRamIndex",
      "OpenSub",         "CloseSub",        "GetSubtypePtr",   "FindHeader",      "UnpackMsg",
      "GetIAddress",     "SearchText",      "SetLogged",       "ChangeSub",       "MsgPost",
      "KillMsgId",       "AutoTrim",        "SearchDescription", "GetDescription", "OpenDir",
      "CloseDir",        "ReadDir",         "WriteDir",        "Dsearch",         "FilePath",
      "OpenDirByName",   "DirRecs",         "DescRecs",        "UpdateFileCount", "GetDirHeaderPtr",
      "ChangeDir",       "NewFile",         "KillFile",        "MSearch",         "AddMember",
      "DeleteMember",    "UpdateHighMsg",   "AddSubboard",     "DeleteSubboard",  "AddDirectory",
      "DeleteDirectory", "RepairSubboard",  "RepairLibrary",   "GetErrorCountPtr", "LarkModuleInit",
      "LarkModuleExit",
  };
  return names;
}

// Same layout as the C client's short strings: a length byte clipped at 255, then the text. The
// remaining bytes stay zero from the member initializer.
PStr::PStr(std::string_view text) {
  std::size_t n = text.size() < 255 ? text.size() : 255;
  bytes_[0] = static_cast<uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) bytes_[1 + i] = static_cast<uint8_t>(text[i]);
}

// A constructor cannot use ASSERT_, so a generator failure is recorded with ADD_FAILURE and the
// object is still built.
BoardSet::BoardSet(std::set<std::string> variants, int nodes) {
  kzgen::Options o;
  o.outDir = dir_.path();
  o.nodes = nodes;
  o.variants = std::move(variants);
  std::string error;
  if (!kzgen::Generate(o, &error)) ADD_FAILURE() << "kzgen: " << error;
  ::setenv("KZDRIVES", ("K=" + dir_.path()).c_str(), 1);
}

// LARK_PROGRAM_DIR is set before Load, so the loader looks for "KZ.DLL" in the build's program
// folder.
KzLibrary::KzLibrary() {
  ::setenv("LARK_PROGRAM_DIR", LARK_BIN_DIR, 1);
  std::string error;
  lib_ = lark::platform::Library::Load("KZ.DLL", &error);
  EXPECT_TRUE(lib_) << error;
}

// Each /proc/self/maps line ends with the mapped file's path, so comparing the line's tail to
// `path` finds the library. Anonymous mappings never match.
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  return false;
}

}  // namespace kz_module_test
