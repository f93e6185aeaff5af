// What the statistics graph draws, computed without painting: the plot
// rectangle and whether axes and legend show, the scale, the polygon of a
// series, the ticks and labels of both axes and the legend's boxes. The
// widget paints exactly what these answer; text sizes and the two date
// formats come from the GraphText it hands in.
//
// Coordinates are the control's: (0, 0) is its top left, and the right and
// bottom edges are exclusive (width and height).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/stat_record.h"

namespace lark::stats {

// Text measuring and date formatting for the graph's font and locale.
class GraphText {
 public:
  virtual ~GraphText() = default;
  virtual int TextWidth(std::string_view text) const = 0;
  virtual int TextHeight(std::string_view text) const = 0;
  // The short time format ("t"), e.g. "13:05".
  virtual std::string ShortTime(DateTime time) const = 0;
  // The day without a leading zero, "-" and the short month name ("d-mmm").
  virtual std::string DayMonth(DateTime time) const = 0;
};

struct PlotRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PlotRect&) const = default;
};

struct GraphLayout {
  bool showLegend = false;
  bool showAxes = false;
  PlotRect plot;
  bool operator==(const GraphLayout&) const = default;
};

struct GraphPoint {
  int x = 0, y = 0;
  bool operator==(const GraphPoint&) const = default;
};

struct GraphLine {
  GraphPoint from, to;
};

// A text placed with its top left corner at `at`.
struct GraphLabel {
  std::string text;
  GraphPoint at;
};

struct AxisDrawing {
  std::vector<GraphLine> ticks;
  std::vector<GraphLabel> labels;
};

struct LegendItem {
  GraphPoint box;     // top left; the box is 15 pixels wide and as high as the label
  int boxHeight = 0;
  GraphLabel label;
};

// The filled curve of one series: point 0, one point per valid bucket, and
// the rest along the bottom. Drawn with `count` points (145, or one more
// when every one of 145 buckets is valid).
struct AreaPolygon {
  std::array<GraphPoint, kMaxBuckets + 1> points{};
  int count = kMaxBuckets;
};

// a + i * (b - a) / n in integers (truncating), or a when n is 0; kept
// between a and b.
int64_t MapInt(int64_t i, int64_t n, int64_t a, int64_t b);
// low + (high - low) * position / range, or low when range is 0; kept
// between low and high.
double MapReal(double high, double low, double range, double position);
// MapReal over date-times.
DateTime MapTime(DateTime high, DateTime low, double range, double position);

// Turns the busy flag on (false when it already was) or off.
bool SetBusy(TStatRec& rec, bool on);

// The sum over the record's series of (label width + 20); 0 without a record.
int LegendWidth(const TStatRec* rec, std::span<const std::string> labels, const GraphText& text);

// The legend shows when it is narrower than the control and the control is
// more than 225 high; the axes when it is more than 250 wide and 150 high.
GraphLayout LayoutGraph(int width, int height, int legendWidth);

// Counts a drawing and moves the graph maximum: up to 1.2 x the largest
// bucket value + 1 when that value passes it, down to 0 (then up again from
// the data) every tenth drawing when it has more than 20 % headroom.
void ComputeScale(TStatRec& rec);

// The polygon of one series in the plot rectangle; turns changed off.
AreaPolygon AreaPoints(TStatRec& rec, int series, const PlotRect& plot);

// The value axis for values lo to hi: ticks 2 pixels long left of the plot,
// labels "%5.*f" (one decimal when hi - lo is less than the label count)
// right-aligned 5 pixels left of it and centred on their tick.
AxisDrawing ValueAxis(int64_t lo, int64_t hi, const PlotRect& plot, const GraphText& text);

// The time axis for the times t1 to t2: ticks 2 pixels long below the
// plot, and at each one the date ("d-mmm") centred 8 pixels below the plot
// with the time ("t") under it.
AxisDrawing TimeAxis(DateTime t1, DateTime t2, const PlotRect& plot, const GraphText& text);

// The legend under the plot: one coloured box and label per series of the
// record.
std::vector<LegendItem> Legend(const TStatRec& rec, std::span<const std::string> labels, int legendWidth,
                               const PlotRect& plot, const GraphText& text);

// The range of the time axis: from the end of the oldest bucket to the end
// of the newest (start + 1 bucket, start + bucket count buckets).
DateTime TimeAxisFirst(const TStatRec& rec);
DateTime TimeAxisLast(const TStatRec& rec);

// The top of the value axis: the graph maximum rounded to an integer.
int64_t ValueAxisTop(const TStatRec& rec);

}  // namespace lark::stats
