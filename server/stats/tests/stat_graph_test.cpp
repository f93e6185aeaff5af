// The graph's computations with fixed text metrics (6 pixels a character,
// 13 a line): layouts, the scale over successive drawings, the curves and
// both axes.
#include "stats/stat_graph.h"

#include <gtest/gtest.h>

#include "fixed_graph_text.h"
#include "stat_start.h"

namespace lark::stats {
namespace {

using test::kStatStart;

using FixedText = test::FixedGraphText;

// A 1 Minute record of 73 buckets, 2 series.
TStatRec Record(bool keepCounts) {
  // InitStat gets bucket seconds, bucket count, series count, whether counts are kept, and the
  // start.
  TStatRec rec;
  InitStat(rec, 60, 73, 2, keepCounts, kStatStart);
  return rec;
}

TEST(StatGraph, LayoutDecidesAxesLegendAndPlotRectangle) {
  const FixedText text;
  const std::vector<std::string> labels = {"Hits from Known Users", "Hits from All Users"};
  TStatRec rec = Record(false);
  // Each label adds its text width plus 20: 6 × 21 + 20 + 6 × 19 + 20 = 280.
  const int legend = LegendWidth(&rec, labels, text);
  EXPECT_EQ(legend, 6 * 21 + 20 + 6 * 19 + 20);
  EXPECT_EQ(LegendWidth(nullptr, labels, text), 0) << "no record, no series";
  // By the cases, axes appear only above 250 by 150 and move the margins to 40 left, 30 right and
  // 35 bottom instead of 5. The legend also needs a width above its own and a height above 225,
  // and it takes 30 more from the bottom.
  struct Case {
    int width, height, legendWidth;
    GraphLayout expected;
  } cases[] = {
      {250, 300, legend, {false, false, {5, 35, 245, 295}}},
      {251, 300, legend, {false, true, {40, 35, 221, 265}}},  // the legend (280) is wider than 251
      {400, 150, legend, {false, false, {5, 35, 395, 145}}},
      {400, 151, legend, {false, true, {40, 35, 370, 116}}},
      {400, 225, legend, {false, true, {40, 35, 370, 190}}},
      {400, 226, legend, {true, true, {40, 35, 370, 161}}},
      {280, 300, legend, {false, true, {40, 35, 250, 265}}},  // as wide as the control
      {281, 300, legend, {true, true, {40, 35, 251, 235}}},
      {400, 300, 0, {true, true, {40, 35, 370, 235}}},  // without a record
  };
  for (const Case& c : cases) {
    const GraphLayout got = LayoutGraph(c.width, c.height, c.legendWidth);
    EXPECT_EQ(got, c.expected) << c.width << "x" << c.height << " legend " << c.legendWidth << ": got legend "
                               << got.showLegend << " axes " << got.showAxes << " plot " << got.plot.left << ","
                               << got.plot.top << "," << got.plot.right << "," << got.plot.bottom;
  }
}

TEST(StatGraph, ScaleRisesAtOnceAndShrinksEveryTenthDrawing) {
  TStatRec rec = Record(false);
  rec.buckets[1][0] = 100;
  // A top bucket of 100 gives a scale of 1.2 × 100 + 1 = 121.
  ComputeScale(rec);
  EXPECT_DOUBLE_EQ(rec.graphMax, 121);
  rec.buckets[1][0] = 242;  // twice the scale
  ComputeScale(rec);
  EXPECT_DOUBLE_EQ(rec.graphMax, 1.2 * 242 + 1);
  // Two drawings are counted; the rise at the second left the counter running.
  EXPECT_EQ(rec.tickCounter, 2);
  rec.buckets[1][0] = 80;  // a third
  for (int drawing = 3; drawing <= 9; ++drawing) {
    ComputeScale(rec);
    EXPECT_DOUBLE_EQ(rec.graphMax, 1.2 * 242 + 1) << "drawing " << drawing;
  }
  // At the tenth drawing the counter returns to 0 and the scale is taken from the data: 1.2 × 80 +
  // 1 = 97.
  ComputeScale(rec);  // the tenth: to 0, and set again from the data
  EXPECT_EQ(rec.tickCounter, 0);
  EXPECT_DOUBLE_EQ(rec.graphMax, 1.2 * 80 + 1);
  // 81 stays below 97, while 1.2 × 81 + 1 = 98.2 would lie above it, so ten more drawings keep 97.
  rec.buckets[1][0] = 81;
  for (int drawing = 1; drawing <= 10; ++drawing) ComputeScale(rec);
  EXPECT_DOUBLE_EQ(rec.graphMax, 1.2 * 80 + 1) << "within 20 % headroom it stays";
}

TEST(StatGraph, AveragedBucketsScaleByTheirMean) {
  TStatRec rec = Record(true);
  rec.buckets[1][3] = 5;
  (*rec.sampleCounts)[1][3] = 2;
  rec.buckets[0][4] = 2;  // a count of 0 shows the sum
  // With counts kept, a bucket shows its sum over its samples, 5 / 2 = 2.5; with a count of 0, as
  // in series 0 bucket 4, it shows the sum of 2.
  EXPECT_DOUBLE_EQ(BucketValue(rec, 1, 3), 2.5);
  ComputeScale(rec);
  EXPECT_DOUBLE_EQ(rec.graphMax, 1.2 * 2.5 + 1);
}

TEST(StatGraph, AreaPointsForNoneSomeAndAllBuckets) {
  const PlotRect p{40, 35, 370, 235};
  TStatRec rec = Record(false);
  rec.changed = true;
  // With no valid bucket, all 145 points sit at the left edge on the baseline, bottom − 1 = 234,
  // and drawing clears changed.
  AreaPolygon none = AreaPoints(rec, 1, p);
  EXPECT_FALSE(rec.changed);
  EXPECT_EQ(none.count, 145);
  for (int i = 0; i < none.count; ++i) EXPECT_EQ(none.points[i], (GraphPoint{40, 234})) << i;

  for (int b = 0; b < 73; ++b) rec.buckets[1][b] = b % 2 ? 100 : 0;
  // With graphMax 100, a bucket of 100 maps to top + 1 = 36 and a bucket of 0 to 234.
  rec.graphMax = 100;
  rec.valid = 10;
  AreaPolygon some = AreaPoints(rec, 1, p);
  // Point 0 opens the area on the baseline; point i + 1 is bucket i at x = 40 + 328 × i / 72,
  // where 328 is right − 2 − left.
  EXPECT_EQ(some.points[0], (GraphPoint{40, 234}));
  EXPECT_EQ(some.points[1], (GraphPoint{40, 234}));
  EXPECT_EQ(some.points[2], (GraphPoint{45, 36})) << "x 40 + 328 / 72, y the top";
  EXPECT_EQ(some.points[10], (GraphPoint{81, 36}));  // 40 + 328 * 9 / 72 = 81
  // Past the tenth valid bucket, the remaining points fold onto the baseline at its x.
  for (int i = 11; i < 145; ++i) EXPECT_EQ(some.points[i], (GraphPoint{81, 234})) << i;

  // With all 73 buckets valid, bucket 72 lands at x 368 and the area drops straight to the
  // baseline there.
  rec.valid = 73;
  rec.buckets[1][72] = 100;
  AreaPolygon all = AreaPoints(rec, 1, p);
  EXPECT_EQ(all.points[73], (GraphPoint{368, 36})) << "the newest bucket at right - 2";
  EXPECT_EQ(all.points[74], (GraphPoint{368, 234}));
  EXPECT_EQ(all.points[144], (GraphPoint{368, 234}));

  TStatRec wide;
  // 145 buckets of 0, all valid, need one point more than the 145 points of a 73-bucket record.
  InitStat(wide, 60, 145, 1, false, kStatStart);
  wide.valid = 145;
  AreaPolygon full = AreaPoints(wide, 0, p);
  EXPECT_EQ(full.count, 146) << "every one of 145 buckets valid needs one point more";
  EXPECT_EQ(full.points[145], (GraphPoint{368, 234}));
}

TEST(StatGraph, ValueAxisLabelsAndTicks) {
  const FixedText text;
  const PlotRect p{40, 35, 370, 294};  // 260 high: 10 labels of 2 lines of 13
  // A label is 2 lines of 13, so 26 high; 294 − 35 + 1 = 260 pixels hold 10 labels, and ticks mark
  // only the 8 inner ones.
  const AxisDrawing axis = ValueAxis(0, 3, p, text);
  ASSERT_EQ(axis.labels.size(), 10u);
  EXPECT_EQ(axis.ticks.size(), 8u) << "none at the ends";
  EXPECT_EQ(axis.labels.front().text, "  0.0") << "a maximum of 3 over 10 labels: one decimal";
  // Labels are 5 characters, 30 pixels, and end 5 pixels left of the plot; their y is 6 above the
  // value's line, half a line rounded down.
  EXPECT_EQ(axis.labels.front().at, (GraphPoint{40 - 5 - 30, 294 - 6}));
  EXPECT_EQ(axis.labels[3].text, "  1.0");
  EXPECT_EQ(axis.labels.back().text, "  3.0");
  EXPECT_EQ(axis.labels.back().at.y, 35 - 6);
  // Inner ticks lie 259 / 9 = 28 pixels apart in integers, the first at 266, reaching 2 pixels
  // left of the plot.
  EXPECT_EQ(axis.ticks.front().from, (GraphPoint{38, 294 - 259 / 9}));
  EXPECT_EQ(axis.ticks.front().to, (GraphPoint{40, 294 - 259 / 9}));

  // 2576980377 exceeds the largest signed 32-bit value, and the label still prints it whole.
  const AxisDrawing whole = ValueAxis(0, 2576980377LL, p, text);
  EXPECT_EQ(whole.labels.back().text, "2576980377") << "a top beyond 32 bits, no decimals";
  EXPECT_TRUE(ValueAxis(0, 0, p, text).labels.empty()) << "no labels without a range";
}

TEST(StatGraph, TimeAxisFromTheOldestToTheNewestBucketEnd) {
  const FixedText text;
  const PlotRect p{40, 35, 370, 235};
  TStatRec rec = Record(false);
  // The axis runs from the end of the oldest bucket, 10:01, to the end of the newest of 73, 11:13.
  EXPECT_EQ(TimeAxisFirst(rec), EncodeDateTime(2026, 3, 15, 10, 1, 0));
  EXPECT_EQ(TimeAxisLast(rec), EncodeDateTime(2026, 3, 15, 11, 13, 0));
  const AxisDrawing axis = TimeAxis(TimeAxisFirst(rec), TimeAxisLast(rec), p, text);
  // Label width 3 x "00:00" = 90; 2 x 331 div 90 = 7 labels.
  ASSERT_EQ(axis.labels.size(), 14u);
  // Each of the 7 places has a date label and a time label, 14 in all; ticks mark only the 5 inner
  // places.
  EXPECT_EQ(axis.ticks.size(), 5u);
  EXPECT_EQ(axis.labels[0].text, "15-Mar");
  // "15-Mar" is 36 pixels wide, centred on the left edge by 18 and set 8 below the plot; the time
  // label is 13 lower and centred by 15.
  EXPECT_EQ(axis.labels[0].at, (GraphPoint{40 - 18, 243}));
  EXPECT_EQ(axis.labels[1].text, "10:01");
  EXPECT_EQ(axis.labels[1].at, (GraphPoint{40 - 15, 256}));
  EXPECT_EQ(axis.labels[13].text, "11:13");
  EXPECT_EQ(axis.labels[13].at.x, 370 - 15);
  // The 7 places split 330 pixels into 6 intervals of 55; each tick is 2 pixels long below the
  // plot.
  EXPECT_EQ(axis.ticks[0].from, (GraphPoint{95, 235}));  // 40 + 330 / 6
  EXPECT_EQ(axis.ticks[0].to, (GraphPoint{95, 237}));
}

TEST(StatGraph, LegendCentredUnderThePlot) {
  const FixedText text;
  const std::vector<std::string> labels = {"Known Users", "All Users"};
  TStatRec rec = Record(true);
  const PlotRect p{40, 35, 370, 235};
  // "Known Users" is 66 wide and "All Users" 54, each plus 20, for 160.
  const int width = LegendWidth(&rec, labels, text);  // 66 + 20 + 54 + 20
  const std::vector<LegendItem> items = Legend(rec, labels, width, p, text);
  ASSERT_EQ(items.size(), 2u);
  // The legend is centred with 40 added to its width: 40 + (330 − 200) / 2 = 105.
  const int x = 40 + (330 - (160 + 40)) / 2;
  // Boxes sit 45 below the plot's bottom, one text line high, with their labels 20 to the right.
  EXPECT_EQ(items[0].box, (GraphPoint{x, 280}));
  EXPECT_EQ(items[0].boxHeight, 13);
  EXPECT_EQ(items[0].label.at, (GraphPoint{x + 20, 280}));
  // The second box follows the first label's 66 pixels plus 40.
  EXPECT_EQ(items[1].box, (GraphPoint{x + 66 + 40, 280}));
  EXPECT_EQ(items[1].label.text, "All Users");
}

TEST(StatGraph, MapRoutinesTruncateAndClamp) {
  // In integers, 1 of 3 across 0 to 10 gives 0 + 1 × 10 / 3 = 3.
  EXPECT_EQ(MapInt(1, 3, 0, 10), 3);
  EXPECT_EQ(MapInt(2, 3, 10, 0), 4) << "10 + 2 * -10 / 3 truncates toward zero";
  // A position beyond the count clamps to the high end, and a count of 0 gives the low end, 7.
  EXPECT_EQ(MapInt(5, 3, 0, 10), 10);
  EXPECT_EQ(MapInt(5, 0, 7, 10), 7);
  // 50 of 100 lands midway between 36 and 234: 234 − 198 / 2 = 135. A maximum of 0 gives 234.
  EXPECT_DOUBLE_EQ(MapReal(36, 234, 100, 50), 135);
  EXPECT_DOUBLE_EQ(MapReal(36, 234, 100, 250), 36) << "above the range: the high end";
  EXPECT_DOUBLE_EQ(MapReal(36, 234, 0, 50), 234);
  TStatRec rec = Record(false);
  // SetBusy returns true only when the flag actually changes.
  EXPECT_TRUE(SetBusy(rec, true));
  EXPECT_FALSE(SetBusy(rec, true));
  EXPECT_TRUE(SetBusy(rec, false));
}

}  // namespace
}  // namespace lark::stats
