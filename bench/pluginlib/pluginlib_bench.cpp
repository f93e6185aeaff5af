// Figures of the plug-in library: decoding a 1 MiB form body that arrives
// in 4 KiB blocks, as a large POST reaches a plug-in (bytes per second,
// packing and the modifiers included), and one FormatDate call with a
// typical pattern.
#include <benchmark/benchmark.h>

#include <string>

#include "pluginlib/date_format.h"
#include "pluginlib/form_type.h"

namespace {

using namespace lark::plugin;

// About 1 MiB: 256 fields of 4 KiB each, text with blanks, escapes and a
// modifier, as a form with large text areas sends it.
std::string FormBody() {
  std::string body;
  for (int i = 0; body.size() < (1u << 20); ++i) {
    body += (i ? "&text" : "text") + std::to_string(i) + "%40%23=";
    while (body.size() % 4096 != 4000) body += "some+words%2C+and+%22quoted%22+ones%0D%0A";
  }
  body.resize(1u << 20);
  return body;
}

void BM_DecodeForm1MiBIn4KiBBlocks(benchmark::State& state) {
  const std::string body = FormBody();
  constexpr std::size_t kBlock = 4096;
  for (auto _ : state) {
    auto form = FormType::Create(1, "$LARKDB.x", "/tmp/out.htm", 1000000);
    for (std::size_t at = 0; at < body.size(); at += kBlock) form->Decode(std::string_view(body).substr(at, kBlock));
    form->Finish();
    form->Interpret();
    benchmark::DoNotOptimize(form->FieldCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_DecodeForm1MiBIn4KiBBlocks)->Unit(benchmark::kMillisecond);

void BM_FormatDate(benchmark::State& state) {
  char out[64];
  int day = 1;
  for (auto _ : state) {
    FormatDate(3, day, 1998, "DAY, Month Dth, YYYY", out, sizeof out);
    benchmark::DoNotOptimize(out);
    day = day % 28 + 1;
  }
}
BENCHMARK(BM_FormatDate);

}  // namespace

BENCHMARK_MAIN();
