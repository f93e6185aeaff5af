// TStatGraph, the graph on the console's Stats page: one statistics record
// drawn as filled curves, one per series (series 0 over series 1), with a
// value axis, a time axis and a legend. A once-a-second check advances the
// record and redraws it when a bucket was stored. What is drawn where comes
// from server/stats (stats/stat_graph.h); this widget only paints it.
#pragma once

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QWidget>
#include <span>
#include <string>
#include <vector>

#include "stats/date_time_source.h"
#include "stats/stat_graph.h"
#include "stats/stat_record.h"

class QPainter;
class QTimer;

namespace lark::console {

// Text sizes in the graph's font and the two date formats in its locale:
// "t" the locale's short time format, "d-mmm" the day without a leading
// zero, "-" and the short month name.
class QtGraphText final : public stats::GraphText {
 public:
  QtGraphText(const QFont& font, const QLocale& locale);
  int TextWidth(std::string_view text) const override;
  int TextHeight(std::string_view text) const override;
  std::string ShortTime(DateTime time) const override;
  std::string DayMonth(DateTime time) const override;

 private:
  QFont font_;
  QLocale locale_;
};

class StatGraph final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxSeries = 4;
  static constexpr int kCheckIntervalMs = 1000;

  explicit StatGraph(QWidget* parent = nullptr);

  // The date-time the record is advanced to (the statistics store's).
  void SetClock(const stats::DateTimeSource& clock) { clock_ = &clock; }
  // The locale of the axis texts (the system's by default).
  void SetLocale(const QLocale& locale) { locale_ = locale; }

  // The record drawn, never owned; none draws only the background and the
  // empty plot area. With a record, copies as many colours and labels as
  // `labels` holds (at most 4), then draws.
  void setstat(stats::TStatRec* record, std::span<const QColor> colours, std::span<const std::string> labels);
  // The timer's handler: advances the record and draws when a bucket was
  // stored since the last drawing (its changed flag).
  void CheckPaint();

  stats::TStatRec* record() const noexcept { return record_; }
  const std::vector<QColor>& colours() const noexcept { return colours_; }
  const std::vector<std::string>& labels() const noexcept { return labels_; }
  QTimer* timer() const noexcept { return timer_; }
  // Drawings that reached the record (for tests).
  int drawings() const noexcept { return drawings_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Paint(QPainter& painter);

  const stats::DateTimeSource* clock_ = &stats::SystemDateTime::Instance();
  stats::TStatRec* record_ = nullptr;
  QTimer* timer_ = nullptr;
  std::vector<QColor> colours_;
  std::vector<std::string> labels_;
  QFont font_;
  QLocale locale_;
  int drawings_ = 0;
};

}  // namespace lark::console
