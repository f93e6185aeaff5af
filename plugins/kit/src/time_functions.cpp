// Times and dates: the local clock (pluginlib's, which tests replace), day
// numbers, and dates and times written through patterns.
#include <string_view>

#include "functions.h"
#include "pluginlib/date_format.h"
#include "pluginlib/day_number.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/local_clock.h"

namespace lark::kit {
namespace {

constexpr std::string_view kDefaultDatePattern = "MM-DD-YY";
constexpr std::string_view kDefaultTimePattern = "HH:MM pm";

// The hours of the four parts of the day, first and last included.
struct PartOfDay {
  int32_t first;
  int32_t last;
};
constexpr PartOfDay kMorning{5, 11};
constexpr PartOfDay kAfternoon{12, 17};
constexpr PartOfDay kEvening{18, 23};
constexpr PartOfDay kNight{0, 4};

void PutPartOfDay(Call& c, PartOfDay part) {
  const int32_t hour = plugin::LocalNow().hour;
  c.value.PutFlag(hour >= part.first && hour <= part.last);
}

// "number [blank pattern]": the pattern after the first blank, or the
// default when there is none (or nothing follows the blank).
std::string_view PatternOf(std::string_view args, std::string_view fallback) {
  const std::size_t blank = args.find(' ');
  if (blank == std::string_view::npos || blank + 1 == args.size()) return fallback;
  return args.substr(blank + 1);
}

}  // namespace

void Time(Call& c) { c.value.PutInt(plugin::SecondsOfDay()); }

void Date(Call& c) { c.value.PutInt(plugin::TodayDayNumber()); }

void Morning(Call& c) { PutPartOfDay(c, kMorning); }
void Afternoon(Call& c) { PutPartOfDay(c, kAfternoon); }
void Evening(Call& c) { PutPartOfDay(c, kEvening); }
void Night(Call& c) { PutPartOfDay(c, kNight); }

void FDate(Call& c) {
  int32_t year = 0, month = 0, day = 0;
  plugin::DayNumberToDate(plugin::LeadingInt32(c.args), &year, &month, &day);
  plugin::FormatDate(month, day, year, PatternOf(c.args, kDefaultDatePattern), c.value.Buffer(), kValueSize);
  c.value.Adopt();
}

void FTime(Call& c) {
  const int32_t seconds = plugin::LeadingInt32(c.args);
  const int32_t hour = seconds / 3600;
  const int32_t minute = (seconds % 3600) / 60;
  const int32_t ms = (seconds % 60) * 1000;
  plugin::FormatTime(hour, minute, ms, PatternOf(c.args, kDefaultTimePattern), c.value.Buffer(), kValueSize);
  c.value.Adopt();
}

}  // namespace lark::kit
