// The statistics graph widget: paints what server/stats computes.
#include "console/qt/stat_graph.h"

#include <QDate>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QTime>
#include <QTimer>
#include <algorithm>

#include "console/qt/qt_text.h"

namespace lark::console {
namespace {

// Places a label at its computed position, sized by the same GraphText measures that stats used
// for the layout.
QRect TextRect(const stats::GraphLabel& label, const stats::GraphText& text) {
  return QRect(label.at.x, label.at.y, text.TextWidth(label.text), text.TextHeight(label.text));
}

void DrawAxis(QPainter& painter, const stats::AxisDrawing& axis, const stats::GraphText& text) {
  for (const stats::GraphLine& tick : axis.ticks)
    painter.drawLine(tick.from.x, tick.from.y, tick.to.x, tick.to.y);
  // TextDontClip lets text wider than its measured rectangle still draw in full.
  for (const stats::GraphLabel& label : axis.labels)
    painter.drawText(TextRect(label, text), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, ToQ(label.text));
}

}  // namespace

QtGraphText::QtGraphText(const QFont& font, const QLocale& locale) : font_(font), locale_(locale) {}

int QtGraphText::TextWidth(std::string_view text) const {
  return QFontMetrics(font_).horizontalAdvance(ToQ(text));
}

// The height is the font's line height, the same for every text.
int QtGraphText::TextHeight(std::string_view) const { return QFontMetrics(font_).height(); }

std::string QtGraphText::ShortTime(DateTime time) const {
  const DateTimeParts p = DecodeDateTime(time);
  return FromQ(locale_.toString(QTime(p.hour, p.minute, p.second), QLocale::ShortFormat));
}

std::string QtGraphText::DayMonth(DateTime time) const {
  const DateTimeParts p = DecodeDateTime(time);
  return FromQ(locale_.toString(QDate(p.year, p.month, p.day), QStringLiteral("d-MMM")));
}

StatGraph::StatGraph(QWidget* parent) : QWidget(parent), font_(QStringLiteral("Arial"), 8) {
  setObjectName("StatGraph");
  // Arial where it is installed, the system's sans-serif font elsewhere.
  font_.setStyleHint(QFont::SansSerif);
}

// Passing a null record keeps the earlier labels and colours and only repaints. Labels are cut to
// kMaxSeries and colours to the label count. For example, 3 labels and 2 colours keep 3 and 2, and
// Paint then falls back for series 2.
void StatGraph::setstat(stats::TStatRec* record, std::span<const QColor> colours, std::span<const std::string> labels) {
  record_ = record;
  if (!record_) {
    update();
    return;
  }
  const size_t n = std::min<size_t>(labels.size(), kMaxSeries);
  labels_.assign(labels.begin(), labels.begin() + static_cast<ptrdiff_t>(n));
  colours_.assign(colours.begin(), colours.begin() + static_cast<ptrdiff_t>(std::min(n, colours.size())));
  update();
}

void StatGraph::CheckPaint() {
  if (!record_) return;
  stats::AdvanceStat(*record_, clock_->Now());
  if (record_->changed) update();
}

void StatGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter);
}

void StatGraph::Paint(QPainter& painter) {
  // The timer is created on the first painting that has a record and is owned by the widget. Once
  // started it keeps running, and CheckPaint returns early while no record is set.
  if (record_ && !timer_) {
    timer_ = new QTimer(this);
    timer_->setInterval(kCheckIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { CheckPaint(); });
    timer_->start();
  }
  const QColor face = palette().color(QPalette::Button);
  painter.fillRect(rect(), face);

  const QtGraphText text(font_, locale_);
  const int legendWidth = stats::LegendWidth(record_, labels_, text);
  const stats::GraphLayout layout = stats::LayoutGraph(width(), height(), legendWidth);
  const stats::PlotRect& plot = layout.plot;
  // The plot's right and bottom edges are exclusive.
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  // With a width of right-left-1, the pen's outline covers exactly left to right-1. For example,
  // left 10 and right 110 give 99 and an outline from x 10 to 109.
  painter.drawRect(plot.left, plot.top, plot.right - plot.left - 1, plot.bottom - plot.top - 1);

  if (!record_) return;
  stats::TStatRec& rec = *record_;
  stats::AdvanceStat(rec, clock_->Now());
  // When SetBusy answers false, only the background and the empty plot are drawn and drawings_ is
  // unchanged. Past this point every path ends with SetBusy(rec, false).
  if (!stats::SetBusy(rec, true)) return;
  ++drawings_;
  stats::ComputeScale(rec);

  if (layout.showAxes) {
    painter.setFont(font_);
    // Opaque mode fills each label's rectangle with the face colour, covering any tick line
    // beneath it.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(face);
    DrawAxis(painter, stats::ValueAxis(0, stats::ValueAxisTop(rec), plot, text), text);
    DrawAxis(painter, stats::TimeAxis(stats::TimeAxisFirst(rec), stats::TimeAxisLast(rec), plot, text), text);
    if (layout.showLegend) {
      const std::vector<stats::LegendItem> legend = stats::Legend(rec, labels_, legendWidth, plot, text);
      for (size_t s = 0; s < legend.size(); ++s) {
        const stats::LegendItem& item = legend[s];
        // Legend boxes are 15 pixels wide. A series without a colour gets the face colour.
        painter.fillRect(item.box.x, item.box.y, 15, item.boxHeight, s < colours_.size() ? colours_[s] : face);
        painter.drawText(TextRect(item.label, text), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         ToQ(item.label.text));
      }
    }
    painter.setBackgroundMode(Qt::TransparentMode);
  }

  // Drawn from the last series down to 0, so series 0 is painted last and lies on top. The outline
  // keeps the black pen, and a series without a colour is filled black.
  for (int s = rec.seriesCount - 1; s >= 0; --s) {
    const stats::AreaPolygon area = stats::AreaPoints(rec, s, plot);
    QPolygon polygon(area.count);
    for (int i = 0; i < area.count; ++i) polygon.setPoint(i, area.points[static_cast<size_t>(i)].x,
                                                           area.points[static_cast<size_t>(i)].y);
    painter.setBrush(static_cast<size_t>(s) < colours_.size() ? colours_[static_cast<size_t>(s)] : QColor(Qt::black));
    painter.drawPolygon(polygon);
  }
  stats::SetBusy(rec, false);
}

}  // namespace lark::console
