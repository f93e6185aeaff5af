// A test plug-in whose pages are template text: "$TPLPAGE.name" answers
// the file tplpages/<name>.htm of the program folder as its page (404 when
// there is none); "$TPLPAGE.name.final" answers the same bytes marked
// final (NoTemplate set), so the server sends them without a template pass.
// "$TPLPAGE.late" breaks the rule of Sync: it answers 2 and writes "late"
// to its output file 200 ms later.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lark/module.h"
#include "lark/plugin.h"
#include "platform/program_dir.h"

namespace {

std::mutex g_lock;
std::vector<std::thread> g_late;

bool PlainName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool Copy(const std::string& from, const char* to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(to, "wb");
  bool ok = out != nullptr;
  char buf[8192];
  std::size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  std::fclose(in);
  if (out) ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace

LARK_EXPORT void LarkModuleExit(void) {
  std::vector<std::thread> late;
  {
    std::lock_guard lock(g_lock);
    late.swap(g_late);
  }
  for (std::thread& t : late) t.join();
}

LARK_EXPORT int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) {
  std::string_view u(url ? url : "");
  if (u.substr(u.find('.') + 1) == "late") {
    std::lock_guard lock(g_lock);
    g_late.emplace_back([path = std::string(outPath)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs("late", f);
        std::fclose(f);
      }
    });
    return LARK_RESULT_LATER;
  }
  std::size_t dot = u.find('.');
  if (dot == std::string_view::npos) return 404;
  std::string_view rest = u.substr(dot + 1);
  bool final = false;
  if (std::size_t mark = rest.find('.'); mark != std::string_view::npos) {
    if (rest.substr(mark + 1) != "final") return 404;
    final = true;
    rest = rest.substr(0, mark);
  }
  if (!PlainName(rest)) return 404;
  if (!Copy(lark::platform::ProgramDir() + "tplpages/" + std::string(rest) + ".htm", outPath)) return 404;
  if (final) SdSetNoTemplate(sd, 1);
  return LARK_RESULT_DONE;
}
