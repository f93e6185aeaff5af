// What the administration programs' window tests share: the texts of a
// menu's items and of a notebook's tabs, a named child's text, the
// captions of the "IP Address" page, and the fixture that makes a
// program's window on Qt's offscreen platform over a controller fixture's
// tables, settings and scripted answers.
#pragma once

#include <QAction>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "qt_test_app.h"

namespace lark::admin::test {

inline QStringList Texts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions) out << a->text();
  return out;
}

inline QStringList Tabs(const QTabWidget* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
  return out;
}

template <typename W>
QString TextOf(const QWidget* parent, const char* name) {
  const W* w = parent->findChild<W*>(name);
  return w ? w->text() : QString("<no %1>").arg(name);
}

// The captions of the "IP Address" page, the same in both windows.
inline void ExpectAddressPageCaptions(const QWidget* w) {
  EXPECT_EQ(TextOf<QRadioButton>(w, "IgnoreButton"), "Ignore IP Addresses");
  EXPECT_EQ(TextOf<QRadioButton>(w, "AllowOnlyButton"), "Allow Only These");
  EXPECT_EQ(TextOf<QRadioButton>(w, "DenyButton"), "Deny These");
  EXPECT_EQ(TextOf<QLabel>(w, "IPLabel"), "IP Addresses");
  EXPECT_EQ(TextOf<QPushButton>(w, "AddIPButton"), "Add...");
  EXPECT_EQ(TextOf<QPushButton>(w, "RemoveIPButton"), "Remove...");
}

// `Fixture` (a controller fixture with tmp_, ini_ and boxes_) with the
// application made first; the window made by the test goes before the
// fixture's tables.
template <typename Fixture, typename Window>
class WindowTest : public Fixture {
 protected:
  void SetUp() override {
    console::test::TestApp();
    Fixture::SetUp();
  }
  void TearDown() override {
    window_.reset();
    Fixture::TearDown();
  }
  // A program's options over the fixture's HTTPSERV.INI and program folder.
  template <typename Options>
  Options ProgramOptions() const {
    Options o;
    o.httpServ = this->ini_.get();
    o.programDir = this->tmp_.path() + "/";
    return o;
  }

  std::unique_ptr<Window> window_;
};

}  // namespace lark::admin::test
