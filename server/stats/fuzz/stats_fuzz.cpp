// Fuzzing STATS.DAT: the input is read as the file, written and read again
// (which must give the same bytes), then every record is advanced to times
// around its start and its scale, curves, axes and legend are computed.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fixed_graph_text.h"
#include "stats/stat_file.h"
#include "stats/stat_graph.h"

namespace {

using namespace lark;
using namespace lark::stats;

const DateTime kNow = EncodeDateTime(2026, 3, 15, 10, 0, 0);

void Draw(TStatRec& rec, int width, int height) {
  static const test::FixedGraphText text;
  static const std::string labels[2] = {"Known Users", "All Users"};
  const int legendWidth = LegendWidth(&rec, labels, text);
  const GraphLayout layout = LayoutGraph(width, height, legendWidth);
  if (!SetBusy(rec, true)) std::abort();
  ComputeScale(rec);
  ValueAxis(0, ValueAxisTop(rec), layout.plot, text);
  TimeAxis(TimeAxisFirst(rec), TimeAxisLast(rec), layout.plot, text);
  Legend(rec, labels, legendWidth, layout.plot, text);
  for (int s = rec.seriesCount - 1; s >= 0; --s) AreaPoints(rec, s, layout.plot);
  SetBusy(rec, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StatRecords records;
  InitStatRecords(records, kNow);
  ReadStatFile(records, std::span<const uint8_t>(data, size), kNow);

  const std::vector<uint8_t> once = WriteStatFile(records);
  StatRecords again;
  InitStatRecords(again, kNow);
  if (ReadStatFile(again, once, kNow) != 16 || WriteStatFile(again) != once) std::abort();

  static constexpr int64_t kOffsetsMs[] = {-1, 0, 59999, 60000, 1200000, 4380000, 8760001, 86400000 * 3LL};
  for (auto& kind : records)
    for (TStatRec& rec : kind) {
      const DateTime start = rec.start;
      for (int64_t offset : kOffsetsMs) {
        const int32_t values[2] = {static_cast<int32_t>(offset), 1};
        AddStatSample(rec, values, AddMilliseconds(start, offset));
        Draw(rec, 400, 300);
      }
      Draw(rec, 200, 100);
      if (rec.current < 0 || rec.current > rec.bucketCount || rec.valid < 0 || rec.valid > rec.bucketCount)
        std::abort();
    }
  return 0;
}
