// Text metrics and date formats for the graph's computations in tests and
// the fuzz target: 6 pixels a character, 13 a line, "HH:MM" and "d-Mon".
#pragma once

#include <cstdio>
#include <string>

#include "stats/stat_graph.h"

namespace lark::test {

class FixedGraphText final : public stats::GraphText {
 public:
  int TextWidth(std::string_view text) const override { return 6 * static_cast<int>(text.size()); }
  int TextHeight(std::string_view) const override { return 13; }
  std::string ShortTime(DateTime t) const override {
    const DateTimeParts p = DecodeDateTime(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute);
    return buf;
  }
  std::string DayMonth(DateTime t) const override {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTimeParts p = DecodeDateTime(t);
    return std::to_string(p.day) + "-" + kMonths[(p.month + 11) % 12];
  }
};

}  // namespace lark::test
