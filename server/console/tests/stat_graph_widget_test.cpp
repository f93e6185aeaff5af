// The statistics graph as a widget on Qt's offscreen platform: the colours
// it paints where, the once-a-second check that redraws only after a
// stored bucket, the choice of record in the Stats page's two lists, and a
// record holding the largest 32-bit bucket.
#include "console/qt/stat_graph.h"

#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

#include "console/qt/console_window.h"
#include "platform/ini_file.h"
#include "qt_test_app.h"
#include "stat_bytes.h"
#include "stats/stat_file.h"
#include "temp_dir.h"

namespace lark::console {
namespace {

// The fixed time at which the manual clock starts and the filled records end.
const DateTime kNow = EncodeDateTime(2026, 3, 15, 10, 0, 0);
const QColor kBlue(0, 0, 255), kRed(255, 0, 0);
// Series 0 is drawn blue and series 1 red.
const QColor kColours[2] = {kBlue, kRed};
const std::string kLabels[2] = {"Known Users", "All Users"};

// The graph is declared last, so it is destroyed before the record and clock it points at.
class StatGraphWidget : public ::testing::Test, test::WithApp {
 protected:
  // A 1 Minute record, full at kNow, series 0 at `known` and series 1 at
  // `all` in every bucket.
  void Fill(int32_t known, int32_t all) {
    // 73 buckets of 60 seconds for two series, starting 73 minutes before kNow so the last bucket
    // ends at kNow.
    stats::InitStat(rec, 60, 73, 2, false, stats::AddSecondsToTime(-73 * 60, kNow));
    for (int b = 0; b < 73; ++b) {
      rec.buckets[0][b] = known;
      rec.buckets[1][b] = all;
    }
    // Setting current and valid to 73 marks every bucket as filled.
    rec.current = 73;
    rec.valid = 73;
  }
  QImage Render() {
    // The fixed 400 by 300 size gives the plot geometry that the pixel checks rely on.
    graph.resize(400, 300);
    return graph.grab().toImage();
  }
  // Serves Qt's events for a moment.
  void Settle() {
    for (int i = 0; i < 3; ++i) QTest::qWait(5);
  }

  stats::ManualDateTime clock{kNow};
  stats::TStatRec rec;
  StatGraph graph;
};

TEST_F(StatGraphWidget, PaintsEachSeriesInItsColourOverTheWhitePlot) {
  graph.SetClock(clock);
  Fill(50, 100);
  graph.setstat(&rec, kColours, kLabels);
  const QImage image = Render();
  // Plot 40..370 x 35..235; the scale 121 puts 100 at y 70 and 50 at y 152.
  EXPECT_EQ(image.pixelColor(200, 50), QColor(Qt::white)) << "above every curve";
  EXPECT_EQ(image.pixelColor(200, 110), kRed) << "series 1 above series 0";
  EXPECT_EQ(image.pixelColor(200, 200), kBlue) << "series 0 over series 1";
  EXPECT_EQ(image.pixelColor(10, 10), graph.palette().color(QPalette::Button)) << "outside the plot";
  EXPECT_EQ(image.pixelColor(380, 150), graph.palette().color(QPalette::Button));
  // graphMax is 1.2 times the largest bucket plus 1: 1.2 * 100 + 1 = 121.
  EXPECT_DOUBLE_EQ(rec.graphMax, 121);
  // Drawing clears the record's changed flag.
  EXPECT_FALSE(rec.changed);
  // The check timer exists only once a record has been drawn, and it fires every second.
  ASSERT_NE(graph.timer(), nullptr) << "made at the first drawing with a record";
  EXPECT_EQ(graph.timer()->interval(), 1000);

  // With no record the graph draws only the empty white plot.
  graph.setstat(nullptr, {}, {});
  const QImage empty = Render();
  EXPECT_EQ(empty.pixelColor(200, 200), QColor(Qt::white)) << "no record: the empty plot";
  EXPECT_EQ(empty.pixelColor(10, 10), graph.palette().color(QPalette::Button));
}

TEST_F(StatGraphWidget, TooSmallForAxesUsesFivePixelMargins) {
  graph.SetClock(clock);
  Fill(50, 100);
  graph.setstat(&rec, kColours, kLabels);
  // At this size the axes do not fit, so the plot is inset 5 pixels: x 8 lies inside it, x 2
  // outside.
  graph.resize(240, 140);
  const QImage image = graph.grab().toImage();
  EXPECT_EQ(image.pixelColor(8, 130), kBlue) << "the plot reaches 5 pixels from the edges";
  EXPECT_EQ(image.pixelColor(2, 130), graph.palette().color(QPalette::Button));
}

TEST_F(StatGraphWidget, CheckPaintRedrawsOnlyAfterAStoredBucket) {
  graph.SetClock(clock);
  // Starts an empty record at kNow, so the first bucket closes one minute later.
  stats::InitStat(rec, 60, 73, 2, true, kNow);
  graph.setstat(&rec, kColours, kLabels);
  graph.resize(400, 300);
  graph.show();
  // The graph is shown and the test waits up to 2 seconds for its first drawing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return graph.drawings() > 0; }, 2000));
  graph.timer()->stop();  // the test calls CheckPaint itself
  Settle();
  // Reports whether one CheckPaint led to a new drawing once Qt's events were served.
  auto drawnAfterCheck = [&] {
    const int before = graph.drawings();
    graph.CheckPaint();
    Settle();
    return graph.drawings() > before;
  };
  clock.AdvanceMs(1000);
  EXPECT_FALSE(drawnAfterCheck()) << "no bucket closed";
  clock.AdvanceMs(60000);
  EXPECT_FALSE(drawnAfterCheck()) << "a bucket of 0 after a bucket of 0";
  const int32_t values[2] = {0, 3};
  // Series 1 gets 3 in the open bucket.
  stats::AddStatSample(rec, values, clock.Now());
  clock.AdvanceMs(60000);
  EXPECT_TRUE(drawnAfterCheck()) << "a bucket holding a value";
  clock.AdvanceMs(60000);
  EXPECT_TRUE(drawnAfterCheck()) << "a bucket of 0 after one that held a value";
  clock.AdvanceMs(60000);
  EXPECT_FALSE(drawnAfterCheck()) << "0 after 0 again";
  // Even while hidden, CheckPaint moves the record on: six minute advances have closed six
  // buckets, so current is 6.
  graph.hide();
  clock.AdvanceMs(60000);
  stats::AddStatSample(rec, values, clock.Now());
  clock.AdvanceMs(60000);
  graph.CheckPaint();
  EXPECT_EQ(rec.current, 6) << "advanced while hidden";
}

TEST_F(StatGraphWidget, TheLargest32BitBucketGivesAValueAxisBeyond32Bits) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Builds a statistics file starting 600 seconds before kNow, whose callback gives each record 10
  // valid buckets and puts the largest int32 in series 1, bucket 3.
  const std::vector<uint8_t> file = lark::test::FileOf(stats::AddSecondsToTime(-600, kNow), [](int, int, auto& s) {
    s.current = 10;
    s.valid = 10;
    s.buckets[1][3] = kMax;
  });
  stats::StatRecords records;
  stats::InitStatRecords(records, kNow);
  ASSERT_EQ(stats::ReadStatFile(records, file, kNow), 16);
  stats::TStatRec& hits = records[stats::kHits][0];
  graph.SetClock(clock);
  graph.setstat(&hits, kColours, kLabels);
  const QImage image = Render();
  // 1.2 * 2147483647 + 1 is about 2576980377.4, beyond 32 bits.
  EXPECT_NEAR(hits.graphMax, 1.2 * kMax + 1, 1);
  // The axis top is the truncated graphMax, so it must be computed in 64 bits.
  EXPECT_EQ(stats::ValueAxisTop(hits), 2576980377LL);
  EXPECT_EQ(image.pixelColor(53, 170), kRed) << "the tall bucket reaches up";
  EXPECT_EQ(image.pixelColor(53, 60), QColor(Qt::white)) << "to 1 / 1.2 of the height";
}

TEST_F(StatGraphWidget, TheListsChooseTheRecordLabelsAndColours) {
  lark::test::TempDir dir;
  platform::IniFile http(dir / "HTTPSERV.INI"), mime(dir / "MIME.INI");
  StatisticsStore store(dir.path() + "/", clock);
  ConsoleWindow window(http, mime);
  window.SetStatistics(&store);
  // The window's creation calls StatBoxChange, and the test calls it the same way to get the first
  // record.
  window.StatBoxChange();  // as the window's creation does
  StatGraph* shown = window.statGraph();
  EXPECT_EQ(shown->record(), &store.Record(stats::kHits, 0)) << "Total Hits over 1 Minute";
  const char* labels[4][2] = {{"Hits from Known Users", "Hits from All Users"},
                              {"Logins from Known Users", "Logins from All Users"},
                              {"Connections from Known Users", "Connections from All Users"},
                              {"Known Users", "All Users"}};
  // Every kind and bucket length picks Record(kind, length) and the kind's two labels, always in
  // blue and red.
  for (int kind = 0; kind < 4; ++kind)
    for (int length = 0; length < 4; ++length) {
      window.statBox()->setCurrentIndex(kind);
      window.timeBox()->setCurrentIndex(length);
      EXPECT_EQ(shown->record(), &store.Record(static_cast<stats::StatKind>(kind), length)) << kind << length;
      EXPECT_EQ(shown->labels(), (std::vector<std::string>{labels[kind][0], labels[kind][1]}));
      EXPECT_EQ(shown->colours(), (std::vector<QColor>{kBlue, kRed}));
    }
  // With no bucket length chosen, changing the kind keeps the last record of the loop: kind 3,
  // length 3.
  window.timeBox()->setCurrentIndex(-1);
  window.statBox()->setCurrentIndex(0);
  EXPECT_EQ(shown->record(), &store.Record(stats::kUsers, 3)) << "no change without a bucket length";
  // Choosing a length then applies the kind already selected, kind 0.
  window.timeBox()->setCurrentIndex(1);
  EXPECT_EQ(shown->record(), &store.Record(stats::kHits, 1));
}

}  // namespace
}  // namespace lark::console
