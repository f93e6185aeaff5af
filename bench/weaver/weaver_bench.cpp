// Interpreter benchmarks: whole pages through ExecTemplate (template read,
// output file written), reported per page, with per-tag rates where a page
// is mostly tags. Run: build/bench/weaver_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lark/serverdata.h"
#include "lark/template.h"
#include "weaver/exec.h"
#include "weaver/library_host.h"
#include "pluginlib/page_folders.h"

namespace {

using namespace lark::weaver;

int32_t Callback(SERVERDATA*, int32_t code, char*, void*, char* out) {
  std::snprintf(out, 5120, "value%d", code);
  return 1;
}

// A folder of templates, a token table of `tokenCount` entries ($t0 ...),
// and one output file, for as long as a benchmark runs.
class Site {
 public:
  explicit Site(int tokenCount = 20) {
    // In memory when the system has a memory file system, so the figures
    // are the engine's and not the disk's.
    std::string root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = root + "/weaver-bench-XXXXXX";
    dir_ = ::mkdtemp(tmpl.data());
    folders_.Add(dir_);
    services_.folders = &folders_;
    services_.libraries = &libraries_;
    for (int i = 0; i < tokenCount; ++i) {
      TokenEntry e{};
      e.Code = i;
      std::snprintf(e.Name, sizeof e.Name, "$t%d", i);
      tokens_.push_back(e);
    }
    tpl_.Callback = Callback;
    tpl_.TokenCount = tokenCount;
    tpl_.Tokens = tokens_.data();
    libTokens_[0] = TokenEntry{1, "time"};
    libTemplate_.Callback = Callback;
    libTemplate_.TokenCount = 1;
    libTemplate_.Tokens = libTokens_;
    libraries_.Register("KIT", &libTemplate_);
    sd_.Cid = 1;
  }
  ~Site() { std::filesystem::remove_all(dir_); }

  void File(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // Runs `name` once; answers the result.
  int Run(const std::string& name) {
    std::snprintf(tpl_.Path, sizeof tpl_.Path, "%s/%s", dir_.c_str(), name.c_str());
    std::string out = dir_ + "/out.htm";
    return ExecTemplate(&sd_, &tpl_, nullptr, out.c_str(), services_);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  lark::plugin::PageFolders folders_;
  StaticLibraryHost libraries_;
  RunServices services_;
  SERVERDATA sd_{};
  std::vector<TokenEntry> tokens_;
  TemplateType tpl_{};
  TokenEntry libTokens_[1];
  TemplateType libTemplate_{};
};

void RunPages(benchmark::State& state, Site& site, const std::string& name, int tagsPerPage) {
  for (auto _ : state)
    if (site.Run(name) != 1) state.SkipWithError("the page did not run");
  if (tagsPerPage > 0)
    state.counters["per_tag"] = benchmark::Counter(double(tagsPerPage) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OneLinePage(benchmark::State& state) {
  Site site;
  site.File("p.htm", "<html>Hello <$t1></html>\n");
  RunPages(state, site, "p.htm", 1);
}
BENCHMARK(BM_OneLinePage);

void BM_PlainText20K(benchmark::State& state) {
  Site site;
  std::string page;
  while (page.size() < 20000) page += "    <p>Plain text of a page, with no tags in it at all.</p>\n";
  site.File("p.htm", page);
  RunPages(state, site, "p.htm", 0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_PlainText20K);

void BM_Page20KWith200Tokens(benchmark::State& state) {
  Site site;
  std::string page;
  for (int i = 0; i < 200; ++i)
    page += "  <tr><td>Row " + std::to_string(i) + "</td><td><$t" + std::to_string(i % 20) +
            "></td><td>some more text in the row</td></tr>\n";
  while (page.size() < 20000) page += "<!-- padding to twenty kilobytes -->\n";
  site.File("p.htm", page);
  RunPages(state, site, "p.htm", 200);
}
BENCHMARK(BM_Page20KWith200Tokens);

// 1000 passes of three tokens and an $increment.
void BM_Loop1000Passes(benchmark::State& state) {
  Site site;
  site.File("p.htm", "<$define $n 0><$repeat 1000><$t1><$t2><$t3><$increment $n 1><$end>\n<$n>\n");
  RunPages(state, site, "p.htm", 1000 * 5);
}
BENCHMARK(BM_Loop1000Passes);

// Ten includes, each in the next.
void BM_IncludeChain(benchmark::State& state) {
  Site site;
  for (int i = 1; i <= 10; ++i)
    site.File("i" + std::to_string(i) + ".htm",
              "<p>level " + std::to_string(i) + " <$t1></p>\n<$f i" + std::to_string(i + 1) + ".htm>\n");
  site.File("p.htm", "<$f i1.htm>\n");
  RunPages(state, site, "p.htm", 20);
}
BENCHMARK(BM_IncludeChain);

// A tag of each kind, 200 times in a page: command, caller token (found
// first or last of an 81-entry table), variable (the page first defines 500
// of them, which the figure includes), library call.
void BM_TagKinds(benchmark::State& state) {
  Site site(81);
  std::string defs;
  for (int i = 0; i < 500; ++i) defs += "<$define $v" + std::to_string(i) + " " + std::to_string(i) + ">\n";
  const char* tags[] = {"<$rem x>", "<$t0>", "<$t80>", "<$v0>", "<$v499>", "<$kit.time>"};
  std::string tag = tags[state.range(0)];
  std::string body;
  for (int i = 0; i < 200; ++i) body += tag + (i % 10 == 9 ? "\n" : " ");
  bool variables = state.range(0) == 3 || state.range(0) == 4;
  site.File("p.htm", (variables ? defs : "") + body);
  RunPages(state, site, "p.htm", 200);
  state.SetLabel(variables ? tag + " after 500 $define" : tag);
}
BENCHMARK(BM_TagKinds)->DenseRange(0, 5);

// A procedure with its body in the same file and in another file.
void BM_ProcedureCalls(benchmark::State& state) {
  Site site;
  site.File("lib.htm", "<$procedure $q>[<$q.0>]<$end>\n");
  std::string page = "<$procedure $p>[<$p.0>]<$end>\n<$f lib.htm>\n";
  for (int i = 0; i < 100; ++i) page += state.range(0) ? "<$q a>\n" : "<$p a>\n";
  site.File("p.htm", page);
  RunPages(state, site, "p.htm", 100);
  state.SetLabel(state.range(0) ? "body in another file" : "body in the same file");
}
BENCHMARK(BM_ProcedureCalls)->Arg(0)->Arg(1);

// A line near 5119 characters with many short values inserted.
void BM_LongLineInsertions(benchmark::State& state) {
  Site site;
  std::string line(1500, 'x');
  for (int i = 0; i < 50; ++i) line += "<$t1>";
  site.File("p.htm", line + "\n");
  RunPages(state, site, "p.htm", 50);
}
BENCHMARK(BM_LongLineInsertions);

}  // namespace

BENCHMARK_MAIN();
