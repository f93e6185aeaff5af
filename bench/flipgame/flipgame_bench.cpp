// The computer's search at skill 5, the deepest: from the starting position,
// and on a crafted board of many moves for both sides (found by hill
// climbing over boards), which is what any visitor can send in a link.
// Reports the time per search and the nodes searched.
// Run: build/bench/flipgame_bench
#include <benchmark/benchmark.h>

#include <cstdint>

#include "flipgame/board.h"
#include "flipgame/encoding.h"
#include "flipgame/search.h"

namespace {

using namespace lark::flipgame;

void RunSearch(benchmark::State& st, const Board& board) {
  std::int64_t nodes = 0;
  for (auto _ : st) {
    SearchState state;
    benchmark::DoNotOptimize(Search(board, kComputer, state, nullptr));
    nodes = state.nodes;
  }
  st.counters["nodes"] = static_cast<double>(nodes);
  st.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(st.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_SkillFiveFromTheStart(benchmark::State& st) {
  Board board;
  NewGame(board, 5, false);
  RunSearch(st, board);
}
BENCHMARK(BM_SkillFiveFromTheStart)->Unit(benchmark::kMillisecond);

void BM_SkillFiveCraftedWorstCase(benchmark::State& st) {
  // Rows 0 to 7, the computer as B:
  //   ........  WB.WBWW.  BB.WWBB.  .W.B.BW.  W...B...  BB.WWWB.  WW.B.BW.  ....WB..
  const Board board = DecodeBoard("AAJLOYMIDUKACYMHEUBAHAE");
  RunSearch(st, board);
}
BENCHMARK(BM_SkillFiveCraftedWorstCase)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
