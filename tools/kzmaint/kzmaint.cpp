// kzmaint: the engine's maintenance calls on the command line. Loads
// KZ.DLL (kz.so in the program folder) through the platform loader, opens
// the board given by --board or KZBBS and runs one call:
//
//   kzmaint [--board DIR] add-area NAME DATAPATH [TITLE]
//   kzmaint [--board DIR] add-dir NAME DATAPATH FILESPATH [TITLE]
//   kzmaint [--board DIR] delete-area NAME [--files]
//   kzmaint [--board DIR] delete-dir NAME [--files]
//   kzmaint [--board DIR] repair-area NAME
//   kzmaint [--board DIR] repair-dir NAME
//
// Paths are DOS paths of the data set ("K:\MSGS\"). A repair prints each
// progress report as "TEXT PERCENT%". Exit status: 0 when the call answered
// 1, 1 when it answered 0, 2 for a usage error or an engine that cannot be
// loaded or opened.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kz_api.h"
#include "platform/library.h"

namespace {

// A short string: length byte and up to 255 characters.
struct ShortString {
  explicit ShortString(std::string_view s) {
    std::size_t n = s.size() < 255 ? s.size() : 255;
    bytes[0] = static_cast<uint8_t>(n);
    std::memcpy(bytes + 1, s.data(), n);
  }
  const uint8_t* get() const { return bytes; }
  uint8_t bytes[256] = {};
};

void PutShort(uint8_t* rec, int offset, int field, std::string_view s) {
  std::size_t n = s.size() < static_cast<std::size_t>(field - 1) ? s.size() : static_cast<std::size_t>(field - 1);
  rec[offset] = static_cast<uint8_t>(n);
  std::memcpy(rec + offset + 1, s.data(), n);
}

int Usage() {
  std::fprintf(stderr,
               "usage: kzmaint [--board DIR] COMMAND ...\n"
               "  add-area NAME DATAPATH [TITLE]\n"
               "  add-dir NAME DATAPATH FILESPATH [TITLE]\n"
               "  delete-area NAME [--files]\n"
               "  delete-dir NAME [--files]\n"
               "  repair-area NAME\n"
               "  repair-dir NAME\n"
               "The board folder is --board, else the environment variable KZBBS.\n");
  return 2;
}

void PrintProgress(const char* text, int32_t percent) {
  std::printf("%s %d%%\n", text, static_cast<int>(percent));
  std::fflush(stdout);
}

struct Engine {
  lark::platform::Library lib;
  KzTallowbrookInitFn init = nullptr;
  KzTallowbrookDoneFn done = nullptr;
  KzOpenSubFn openSub = nullptr;
  KzOpenDirByNameFn openDirByName = nullptr;
  KzAddSubboardFn addSubboard = nullptr;
  KzDeleteSubboardFn deleteSubboard = nullptr;
  KzAddDirectoryFn addDirectory = nullptr;
  KzDeleteDirectoryFn deleteDirectory = nullptr;
  KzRepairSubboardFn repairSubboard = nullptr;
  KzRepairLibraryFn repairLibrary = nullptr;

  bool Bind(std::string* error) {
    lib = lark::platform::Library::Load("KZ.DLL", error);
    if (!lib) return false;
    init = lib.Get<KzTallowbrookInitFn>("TallowbrookInit");
    done = lib.Get<KzTallowbrookDoneFn>("TallowbrookDone");
    openSub = lib.Get<KzOpenSubFn>("OpenSub");
    openDirByName = lib.Get<KzOpenDirByNameFn>("OpenDirByName");
    addSubboard = lib.Get<KzAddSubboardFn>("AddSubboard");
    deleteSubboard = lib.Get<KzDeleteSubboardFn>("DeleteSubboard");
    addDirectory = lib.Get<KzAddDirectoryFn>("AddDirectory");
    deleteDirectory = lib.Get<KzDeleteDirectoryFn>("DeleteDirectory");
    repairSubboard = lib.Get<KzRepairSubboardFn>("RepairSubboard");
    repairLibrary = lib.Get<KzRepairLibraryFn>("RepairLibrary");
    if (init && done && openSub && openDirByName && addSubboard && deleteSubboard && addDirectory &&
        deleteDirectory && repairSubboard && repairLibrary)
      return true;
    *error = "KZ.DLL lacks a maintenance export";
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string board;
  bool haveBoard = false;
  std::vector<std::string> args;
  bool files = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--board") {
      if (i + 1 >= argc) return Usage();
      board = argv[++i];
      haveBoard = true;
    } else if (a == "--files") {
      files = true;
    } else if (a.starts_with("--")) {
      return Usage();
    } else {
      args.emplace_back(a);
    }
  }
  if (!haveBoard) {
    const char* env = std::getenv("KZBBS");
    if (env == nullptr || *env == '\0') return Usage();
    board = env;
  }
  if (args.empty()) return Usage();
  const std::string& cmd = args[0];
  auto wants = [&](std::size_t min, std::size_t max) { return args.size() >= min + 1 && args.size() <= max + 1; };
  bool known = (cmd == "add-area" && wants(2, 3)) || (cmd == "add-dir" && wants(3, 4)) ||
               ((cmd == "delete-area" || cmd == "delete-dir" || cmd == "repair-area" || cmd == "repair-dir") &&
                wants(1, 1));
  if (!known || (files && cmd.rfind("delete-", 0) != 0)) return Usage();

  Engine e;
  std::string error;
  if (!e.Bind(&error)) {
    std::fprintf(stderr, "kzmaint: %s\n", error.c_str());
    return 2;
  }
  uint8_t banner[KZ_BANNER_SIZE] = {};
  ShortString none("");
  HandleRec* h = e.init(ShortString(board).get(), none.get(), none.get(), banner);
  if (h == nullptr) {
    std::fprintf(stderr, "kzmaint: cannot open the board in %s\n", board.c_str());
    return 2;
  }
  const ShortString name(args[1]);
  uint8_t answer = 0;
  if (cmd == "add-area") {
    uint8_t subtype[KZ_SUBTYPE_SIZE] = {};
    PutShort(subtype, 6, 41, args.size() > 3 ? args[3] : args[1]);
    answer = e.addSubboard(h, name.get(), subtype, ShortString(args[2]).get());
  } else if (cmd == "add-dir") {
    uint8_t header[KZ_DIRHEADER_SIZE] = {};
    PutShort(header, 17, 41, args.size() > 4 ? args[4] : args[1]);
    PutShort(header, 85, 39, args[3]);
    answer = e.addDirectory(h, name.get(), header, ShortString(args[2]).get());
  } else if (cmd == "delete-area") {
    answer = e.deleteSubboard(h, name.get(), files ? 1 : 0);
  } else if (cmd == "delete-dir") {
    answer = e.deleteDirectory(h, name.get(), files ? 1 : 0);
  } else if (cmd == "repair-area") {
    // The open may refuse a damaged area; the handle knows its name all the same.
    e.openSub(h, name.get(), 1, 1, 1);
    answer = e.repairSubboard(h, &PrintProgress);
  } else if (cmd == "repair-dir") {
    if (e.openDirByName(h, name.get(), 1) != 1) {
      std::fprintf(stderr, "kzmaint: directory %s cannot be opened\n", args[1].c_str());
    } else {
      answer = e.repairLibrary(h, &PrintProgress);
    }
  }
  e.done(h);
  std::printf("%s %s: %s\n", cmd.c_str(), args[1].c_str(), answer == 1 ? "done" : "refused");
  return answer == 1 ? 0 : 1;
}
