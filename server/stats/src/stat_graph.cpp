// The statistics graph's geometry, scale, curves, axes and legend.
#include "stats/stat_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lark::stats {
namespace {

int Round(double v) { return static_cast<int>(std::lround(v)); }

// %5.*f pads to at least five characters, e.g. 12.5 with one decimal gives " 12.5".
std::string FormatValue(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%5.*f", decimals, value);
  return buf;
}

// A label centred on x with its top at y.
GraphLabel Centred(std::string text, int x, int y, const GraphText& metrics) {
  // Integer halving rounds toward zero, so a width of 7 puts the text's left edge at x - 3.
  const int width = metrics.TextWidth(text);
  return GraphLabel{std::move(text), {x - width / 2, y}};
}

}  // namespace

int64_t MapInt(int64_t i, int64_t n, int64_t a, int64_t b) {
  if (n == 0) return a;
  // The product is taken before dividing, so i = n lands exactly on b; e.g. MapInt(2, 4, 235, 35)
  // = 235 + 2 * -200 / 4 = 135.
  return std::clamp(a + i * (b - a) / n, std::min(a, b), std::max(a, b));
}

double MapReal(double high, double low, double range, double position) {
  // e.g. MapReal(368, 40, 72, 36) = 40 + 328 * 36 / 72 = 204; a position past range is clamped to
  // high.
  if (range == 0) return low;
  return std::clamp(low + (high - low) * position / range, std::min(low, high), std::max(low, high));
}

DateTime MapTime(DateTime high, DateTime low, double range, double position) {
  return MapReal(high, low, range, position);
}

bool SetBusy(TStatRec& rec, bool on) {
  // Only a second turn-on is refused, so a caller can tell that a drawing is already in progress;
  // turning off always succeeds.
  if (on && rec.busy) return false;
  rec.busy = on;
  return true;
}

int LegendWidth(const TStatRec* rec, std::span<const std::string> labels, const GraphText& text) {
  if (!rec) return 0;
  int width = 0;
  for (int s = 0; s < rec->seriesCount && static_cast<size_t>(s) < labels.size(); ++s)
    width += text.TextWidth(labels[static_cast<size_t>(s)]) + 20;
  return width;
}

GraphLayout LayoutGraph(int width, int height, int legendWidth) {
  GraphLayout g;
  // For 400 x 300 with a legend 180 wide both show and the plot is 40, 35, 370, 235; with the
  // legend the bottom margin is 65 instead of 35.
  g.showLegend = legendWidth < width && height > 225;
  g.showAxes = width > 250 && height > 150;
  g.plot.top = 35;
  if (g.showAxes) {
    g.plot.left = 40;
    g.plot.right = width - 30;
    g.plot.bottom = height - (g.showLegend ? 65 : 35);
  } else {
    g.plot.left = 5;
    g.plot.right = width - 5;
    g.plot.bottom = height - 5;
  }
  return g;
}

void ComputeScale(TStatRec& rec) {
  // m is the largest bucket value over the used series and buckets, averaged for records with
  // sample counts; it starts at 0.
  double m = 0;
  for (int s = 0; s < rec.seriesCount; ++s)
    for (int b = 0; b < rec.bucketCount; ++b) m = std::max(m, BucketValue(rec, s, b));
  // headroom is 1.2 x m (6 x 0.2); e.g. m = 100 gives 120, so a graphMax of 0 becomes 121, and on
  // every tenth call a graphMax above 120 drops to 0 and is rebuilt from m at once.
  const long double headroom = static_cast<long double>(m) * 6 * 0.2L;
  if (++rec.tickCounter >= 10) {
    rec.tickCounter = 0;
    if (rec.graphMax > headroom) rec.graphMax = 0;
  }
  if (rec.graphMax < m) rec.graphMax = static_cast<double>(headroom + 1);
}

AreaPolygon AreaPoints(TStatRec& rec, int series, const PlotRect& plot) {
  AreaPolygon poly;
  const int valid = std::clamp(rec.valid, 0, rec.bucketCount);
  // valid is at most bucketCount, itself at most 145, so count is 145 unless all 145 buckets are
  // valid, then 146.
  poly.count = std::max(kMaxBuckets, valid + 1);
  poly.points[0] = {plot.left, plot.bottom - 1};
  for (int b = 0; b < valid; ++b) {
    // x runs from plot.left for bucket 0 to plot.right - 2 for bucket bucketCount - 1; with 73
    // buckets in 40..370, bucket 36 sits at 204.
    const int x = Round(MapReal(plot.right - 2, plot.left, rec.bucketCount - 1, b));
    // y runs from plot.bottom - 1 at 0 up to plot.top + 1 at graphMax; larger values are clamped,
    // and a graphMax of 0 puts every point on the bottom line.
    const int y = Round(MapReal(plot.top + 1, plot.bottom - 1, rec.graphMax, BucketValue(rec, series, b)));
    poly.points[static_cast<size_t>(b) + 1] = {x, y};
  }
  // The trailing points repeat the last curve x on the bottom line, closing the area; with valid 0
  // they all sit at plot.left.
  for (int i = valid + 1; i < poly.count; ++i) poly.points[static_cast<size_t>(i)] = {poly.points[valid].x, plot.bottom - 1};
  rec.changed = false;
  return poly;
}

AxisDrawing ValueAxis(int64_t lo, int64_t hi, const PlotRect& plot, const GraphText& text) {
  AxisDrawing axis;
  const int lineHeight = text.TextHeight("0123456789");
  // One label fits per two text lines; e.g. a plot from 35 to 235 with 16-pixel digits gives 201 /
  // 32 = 6.
  const int n = 2 * lineHeight < 1 ? 0 : std::max(0, (plot.bottom - plot.top + 1) / (2 * lineHeight));
  // With a range smaller than the label count the labels fall between integers, so one decimal is
  // shown.
  const int decimals = hi - lo < n ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    // i = 0 lies at plot.bottom and i = n - 1 at plot.top, and only the ones between get a tick;
    // with n = 1, MapInt gets 0 and answers plot.bottom.
    const int y = static_cast<int>(MapInt(i, n - 1, plot.bottom, plot.top));
    if (i > 0 && i < n - 1) axis.ticks.push_back({{plot.left - 2, y}, {plot.left, y}});
    // An empty or inverted range still yields the ticks but no labels.
    if (lo < hi) {
      std::string label = FormatValue(MapReal(static_cast<double>(hi), static_cast<double>(lo), n - 1, i), decimals);
      const GraphPoint at{plot.left - 5 - text.TextWidth(label), y - text.TextHeight(label) / 2};
      axis.labels.push_back({std::move(label), at});
    }
  }
  return axis;
}

AxisDrawing TimeAxis(DateTime t1, DateTime t2, const PlotRect& plot, const GraphText& text) {
  AxisDrawing axis;
  // The spacing is based on three times the width of the time of day of date-time 0.
  const int labelWidth = 3 * text.TextWidth(text.ShortTime(0.0));
  // e.g. a plot 331 pixels wide and a label width of 90 give 662 / 90 = 7 labels.
  const int n = labelWidth < 1 ? 0 : std::max(0, 2 * (plot.right - plot.left + 1) / labelWidth);
  for (int i = 0; i < n; ++i) {
    const int x = static_cast<int>(MapInt(i, n - 1, plot.left, plot.right));
    if (i > 0 && i < n - 1) axis.ticks.push_back({{x, plot.bottom}, {x, plot.bottom + 2}});
    if (t2 > t1) {
      // t runs from t1 at the left end to t2 at the right end.
      const DateTime t = MapTime(t2, t1, n - 1, i);
      std::string date = text.DayMonth(t);
      // The time line sits below the date by the date's own height.
      const int below = plot.bottom + 8 + text.TextHeight(date);
      axis.labels.push_back(Centred(std::move(date), x, plot.bottom + 8, text));
      axis.labels.push_back(Centred(text.ShortTime(t), x, below, text));
    }
  }
  return axis;
}

std::vector<LegendItem> Legend(const TStatRec& rec, std::span<const std::string> labels, int legendWidth,
                               const PlotRect& plot, const GraphText& text) {
  std::vector<LegendItem> items;
  // The row is centred on legendWidth + 40, while each item advances by its label width + 40, with
  // its label 20 pixels after its box.
  int x = plot.left + ((plot.right - plot.left) - (legendWidth + 40)) / 2;
  // 45 below the plot puts the row under the time labels, which begin 8 below it.
  const int y = plot.bottom + 45;
  for (int s = 0; s < rec.seriesCount && static_cast<size_t>(s) < labels.size(); ++s) {
    const std::string& label = labels[static_cast<size_t>(s)];
    items.push_back({{x, y}, text.TextHeight(label), {label, {x + 20, y}}});
    x += text.TextWidth(label) + 40;
  }
  return items;
}

DateTime TimeAxisFirst(const TStatRec& rec) { return AddSecondsToTime(rec.bucketSeconds, rec.start); }

DateTime TimeAxisLast(const TStatRec& rec) {
  return AddSecondsToTime(int64_t{rec.bucketCount} * rec.bucketSeconds, rec.start);
}

int64_t ValueAxisTop(const TStatRec& rec) {
  // The maximum comes from 32-bit buckets (at most about 2.58e9), so it
  // always fits; a value that is not a number counts as 0.
  return std::isfinite(rec.graphMax) ? std::llround(std::clamp(rec.graphMax, 0.0, 9e15)) : 0;
}

}  // namespace lark::stats
