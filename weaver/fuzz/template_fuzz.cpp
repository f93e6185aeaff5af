// Fuzzing the interpreter: the input is a page and up to five include files
// (split at byte 0x01: page.htm, i1.htm ... i5.htm, in a folder that is
// also the include prefix), run with a small
// token table, a template-function library, a one-slot context cache (so
// contexts are reused from run to run) and a watchdog that sets Abort when
// a run takes longer than 50 ms (endless loops are part of the language).
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lark/serverdata.h"
#include "lark/template.h"
#include "pluginlib/output_file.h"
#include "weaver/exec.h"

namespace {

using namespace lark::weaver;

// Callback serves both the page's token table and the KIT library, whose tokens echo and tag carry
// codes 1 and 2. Every call answers 1. For codes 5 and up it writes an include tag for the file
// numbered code minus 4, so $inc1 (code 5) writes "<$f i1.htm>" and $inc2 (code 6) writes "<$f
// i2.htm>".
int32_t Callback(SERVERDATA*, int32_t code, char* args, void*, char* out) {
  switch (code) {
    case 1:
      std::snprintf(out, 5120, "%s", args);
      break;
    case 2:
      std::snprintf(out, 5120, "<$echo %s>", args);
      break;
    case 3:
      // Code 3 fills the whole 5120-byte value buffer: 5119 '<' bytes and the terminator.
      std::memset(out, '<', 5119);
      out[5119] = '\0';
      break;
    case 4:
      out[0] = '\0';
      break;
    default:
      std::snprintf(out, 5120, "<$f i%d.htm>", code - 4);
      break;
  }
  return 1;
}

TokenEntry g_tokens[] = {{1, "$echo"}, {2, "$tag"}, {3, "$long"}, {4, "$empty"}, {5, "$inc1"}, {6, "$inc2"}};
TokenEntry g_libTokens[] = {{1, "echo"}, {2, "tag"}};
TemplateType g_libTemplate = {Callback, "", 2, g_libTokens, ""};

// OneSlot lends its single array to one run at a time. A Take while the array is lent answers
// null, so that run makes a private array.
class OneSlot : public ContextSource {
 public:
  ContextArray* Take(int32_t) override {
    if (busy_) return nullptr;
    busy_ = true;
    return &slot_;
  }
  // A context from 0 to deepest that still holds a nonzero counter aborts the process, so the
  // fuzzer reports it as a crash.
  void Give(int32_t, ContextArray*, int deepest) override {
    for (int i = 0; i <= deepest; ++i)
      if (slot_[i] && slot_[i]->counter != 0) std::abort();  // counters must be cleared
    busy_ = false;
  }

 private:
  // The array starts as all nulls and lives as long as the World, so contexts made by one run are
  // there for the next.
  ContextArray slot_{};
  bool busy_ = false;
};

struct World {
  std::string dir;
  lark::plugin::PageFolders folders;
  StaticLibraryHost libraries;
  OneSlot contexts;
  RunServices services;
  SERVERDATA sd{};
  char tempDir[LARK_PATH_BUF] = {};
  TemplateType tpl{};
  std::atomic<int64_t> started{0};

  World() {
    std::string tmpl =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/weaver-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the template is a modifiable std::string.
    dir = ::mkdtemp(tmpl.data());
    folders.Add(dir);
    libraries.Register("KIT", &g_libTemplate);
    services.folders = &folders;
    services.libraries = &libraries;
    services.contexts = &contexts;
    std::snprintf(tempDir, sizeof tempDir, "%s/", dir.c_str());
    sd.Cid = 1;
    sd.TempDir = tempDir;
    tpl.Callback = Callback;
    tpl.TokenCount = sizeof g_tokens / sizeof g_tokens[0];
    tpl.Tokens = g_tokens;
    std::snprintf(tpl.Path, sizeof tpl.Path, "%s/page.htm", dir.c_str());
    // The trailing slash lets an include argument such as i1.htm be appended directly.
    std::snprintf(tpl.IncludePrefix, sizeof tpl.IncludePrefix, "%s/", dir.c_str());
    // The watchdog checks every 5 ms and sets Abort only while started is nonzero and the run is
    // older than 50 ms. It is detached and runs until the process ends.
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int64_t t = started.load();
        if (t && Now() - t > 50) SdSetAbort(&sd, 1);
      }
    }).detach();
  }
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

World* g_world = nullptr;

void RemoveFolder() {
  std::error_code ec;
  if (g_world) std::filesystem::remove_all(g_world->dir, ec);
}

// The World is made on the first input only, and its folder is removed at exit.
World& world() {
  if (!g_world) {
    g_world = new World;
    std::atexit(RemoveFolder);
  }
  return *g_world;
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  const char* names[] = {"page.htm", "i1.htm", "i2.htm", "i3.htm", "i4.htm", "i5.htm"};
  size_t start = 0;
  int file = 0;
  // Running i up to size inclusive writes the last piece. For example, "a\x01b" writes page.htm
  // "a" and i1.htm "b". Bytes after the sixth piece are ignored.
  for (size_t i = 0; i <= size && file < 6; ++i) {
    if (i == size || data[i] == 0x01) {
      Write(w.dir + "/" + names[file++], data + start, i - start);
      start = i + 1;
    }
  }
  // Files this input did not reach are truncated to empty, so a previous input's includes do not
  // remain.
  for (; file < 6; ++file) Write(w.dir + "/" + names[file], data, 0);

  lark::plugin::OutputFile out("/dev/null");
  // Abort is cleared before the clock starts, and started goes back to 0 afterwards, so the
  // watchdog cannot abort a run between inputs.
  SdSetAbort(&w.sd, 0);
  w.started = World::Now();
  RunTemplate(&w.sd, &w.tpl, nullptr, out, w.services);
  w.started = 0;
  return 0;
}
