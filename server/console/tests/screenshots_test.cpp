// The pictures of every page and dialog: each one saved, and what the
// windows show while they are taken.
#include "console/shots/screenshots.h"
#include "console/qt/stat_graph.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

#include "qt_test_app.h"
#include "temp_dir.h"

namespace lark::console {
namespace {

using lark::test::FileExists;

// The inspect callback sees each window before its picture is taken. It records the widget and one
// line of text read from its controls; the checks after TakeScreenshots compare those lines, the
// returned names and the saved files.
TEST(Screenshots, EveryPageAndDialogIsSavedWithWhatItShows) {
  test::TestApp();
  lark::test::TempDir out, program;
  // The address and the DOCS alias in this file are what the connection list and the settings
  // pages must show.
  lark::test::WriteFile(program / "HTTPSERV.INI", "[Network]\nAddress=127.0.0.1\nPort=8080\n\n[Aliases]\nDOCS=/srv/docs/\n");
  std::map<std::string, QWidget*> seen;
  std::map<std::string, QString> texts;
  ScreenshotOptions o;
  o.folder = QString::fromStdString(out / "pictures");
  o.programDir = QString::fromStdString(program.path());
  // Every name passed in is kept in seen, so the loop below can check that each expected picture
  // was shown to the callback.
  o.inspect = [&](const std::string& name, QWidget* w) {
    seen[name] = w;
    if (name == "console-log") {
      texts[name] = w->findChild<QPlainTextEdit*>("Memo")->toPlainText();
    } else if (name == "console-connections") {
      auto* grid = w->findChild<QTableWidget*>("ConnectionList");
      texts[name] = grid->item(0, 0)->text() + "|" + grid->item(0, 1)->text();
    } else if (name.starts_with("console-stats")) {
      // The small stats picture is the graph widget itself; the other stats pictures hold a child
      // StatGraph named StatGraph.
      auto* graph = name == "console-stats-small" ? static_cast<StatGraph*>(w) : w->findChild<StatGraph*>("StatGraph");
      const stats::TStatRec* rec = graph->record();
      int64_t total = 0;
      // Row 1 of the buckets is summed over the valid entries only to tell a graph with data from
      // an empty one. A null record leaves the total at 0 and reports valid as -1.
      for (int b = 0; rec && b < rec->valid; ++b) total += rec->buckets[1][b];
      auto* list = w->findChild<QComboBox*>("StatBox");
      // The text is the StatBox choice ("-" when the window has none), label 1, the valid count,
      // "data" or "empty", then width x height, for example "Total Hits Hits from All Users 73
      // data" followed by the size.
      texts[name] = QString("%1 %2 %3 %4x%5")
                        .arg(list ? list->currentText() : "-", QString::fromStdString(graph->labels().at(1)))
                        .arg(rec ? rec->valid : -1)
                        .arg(total > 0 ? "data" : "empty")
                        .arg(graph->width())
                        .arg(graph->height());
    } else if (name == "console-resources") {
      texts[name] = w->findChild<QLabel*>("Value0")->text();
    } else if (name == "settings-network") {
      texts[name] = w->findChild<QLineEdit*>("AddressEdit")->text();
      EXPECT_EQ(w->findChild<QTabWidget*>("Notebook")->tabText(0), "Network");
    } else if (name == "settings-aliases") {
      texts[name] = w->findChild<QTableWidget*>("AliasList")->item(0, 0)->text();
    } else if (name == "header-viewer") {
      texts[name] = w->findChild<QTableWidget*>("HeaderList")->item(5, 1)->text();
    } else if (name == "about") {
      texts[name] = w->findChild<QLabel*>("VerLabel")->text();
    }
  };
  const std::vector<std::string> saved = TakeScreenshots(o);
  const std::vector<std::string> expected = {
      "console-log", "console-connections", "console-applications", "console-stats", "console-resources",
      "console-stats-logins", "console-stats-connections", "console-stats-users", "console-stats-small",
      "settings-network", "settings-directories", "settings-includes", "settings-aliases",
      "settings-mimetypes", "settings-log", "include-editor", "header-viewer", "about", "splash", "stop-server"};
  // Vectors compare element by element, so both the names and the order in which they were saved
  // must match.
  EXPECT_EQ(saved, expected);
  for (const std::string& name : expected) {
    EXPECT_TRUE(seen.count(name)) << name;
    EXPECT_TRUE(FileExists(out / ("pictures/" + name + ".png"))) << name;
  }
  EXPECT_NE(texts["console-log"].indexOf("Starting Server"), -1) << texts["console-log"].toStdString();
  EXPECT_NE(texts["console-log"].indexOf("[1,127.0.0.1,"), -1);
  // Row 0 holds the connection number and its address, taken while a request is still open.
  EXPECT_EQ(texts["console-connections"], "1|127.0.0.1") << "a connection during its request";
  const char* graphs[][2] = {{"console-stats", "Total Hits Hits from All Users 73 data"},
                             {"console-stats-logins", "Total Logins Logins from All Users 73 data"},
                             {"console-stats-connections", "Avg Connections Connections from All Users 73 data"},
                             {"console-stats-users", "Avg Users All Users 73 data"},
                             {"console-stats-small", "- All Users 73 data"}};
  // startsWith is used because each text ends with its own widget size, which these checks leave
  // free.
  for (const auto& [name, shows] : graphs) EXPECT_TRUE(texts[name].startsWith(shows)) << texts[name].toStdString();
  // The last space-separated word is "WxH"; splitting it on 'x' gives the width and the height.
  const QStringList small = texts["console-stats-small"].split(' ').last().split('x');
  // The check passes if either the width is at most 250 or the height is at most 150.
  EXPECT_TRUE(small.at(0).toInt() <= 250 || small.at(1).toInt() <= 150) << "too small for axes";
  EXPECT_NE(texts["console-resources"], "None");
  EXPECT_EQ(texts["settings-network"], "127.0.0.1");
  EXPECT_EQ(texts["settings-aliases"], "DOCS");
  // Row 5 of the header list shows an Authorization value with its credentials masked.
  EXPECT_EQ(texts["header-viewer"], "Basic ********");
  EXPECT_EQ(texts["about"], "3.01");
}

}  // namespace
}  // namespace lark::console
