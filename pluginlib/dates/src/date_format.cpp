// Formatting dates and times through patterns.
#include <charconv>
#include <cstdint>

#include "date_tokens.h"
#include "dbe/dates.h"
#include "pluginlib/date_format.h"
#include "pluginlib/day_number.h"
#include "pluginlib/global_lock.h"

namespace lark::plugin {
namespace {

// Appends to the caller's buffer, cutting what does not fit.
class Output {
 public:
  // Empties the buffer at once, so a pattern that writes nothing, or a value the engine refuses,
  // still leaves an empty string; a null pointer or a size of 0 leaves the buffer untouched.
  Output(char* out, std::size_t size) noexcept : out_(out), size_(size) {
    if (out_ && size_) out_[0] = '\0';
  }
  // Keeps one byte for the terminator and rewrites it after every call, so the buffer holds a
  // complete string after each Put. With size 6, "March 22nd" stops after "March".
  void Put(std::string_view text) noexcept {
    if (!out_ || size_ == 0) return;
    for (char c : text) {
      if (length_ + 1 >= size_) break;
      out_[length_++] = c;
    }
    out_[length_] = '\0';
  }
  // Pads with a zero only for 0 to 9; a negative value or one of two digits or more is written as
  // it is. Twenty-four bytes hold an optional '0', a sign and the 19 digits of any int64_t.
  void PutNumber(int64_t n, bool twoDigits) noexcept {
    char digits[24];
    char* end = digits;
    if (twoDigits && n >= 0 && n <= 9) *end++ = '0';
    end = std::to_chars(end, digits + sizeof digits, n).ptr;
    Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

 private:
  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
};

// The values a pattern may show, indexed by TokenSource.
struct Values {
  // Sized by the last source, kHalfOfDay. The kNothing slot and every slot the caller does not
  // fill stay 0.
  int64_t of[static_cast<int>(TokenSource::kHalfOfDay) + 1] = {};
  int64_t operator[](TokenSource s) const noexcept { return of[static_cast<int>(s)]; }
  int64_t& operator[](TokenSource s) noexcept { return of[static_cast<int>(s)]; }
};

// Returns "th" for 11 to 13 (11th, not 11st); otherwise the suffix follows the last digit, so 21
// gives "st" and 22 gives "nd".
std::string_view OrdinalSuffix(int64_t n) noexcept {
  if (n >= 11 && n <= 13) return "th";
  switch ((n < 0 ? -n : n) % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// Range-checks before narrowing to int32_t. A month or weekday outside the name tables gives an
// empty name, so the name styles then write nothing.
std::string_view NameOf(TokenSource source, int64_t v) noexcept {
  if (v < INT32_MIN || v > INT32_MAX) return {};
  return source == TokenSource::kWeekday ? WeekdayName(static_cast<int32_t>(v)) : MonthName(static_cast<int32_t>(v));
}

void Write(const TokenWrite& w, const Values& values, Output& out) noexcept {
  if (w.source == TokenSource::kNothing) return;
  const int64_t v = values[w.source];
  switch (w.style) {
    case TokenStyle::kPlain:
      out.PutNumber(v, false);
      return;
    case TokenStyle::kTwoDigits:
      out.PutNumber(v, true);
      return;
    case TokenStyle::kShortName:
      // A name shorter than 3 characters, including the empty one, is written whole.
      out.Put(NameOf(w.source, v).substr(0, 3));
      return;
    case TokenStyle::kFullName:
      out.Put(NameOf(w.source, v));
      return;
    case TokenStyle::kOrdinal:
      out.PutNumber(v, false);
      out.Put(OrdinalSuffix(v));
      return;
    case TokenStyle::kAmPm:
      // Any nonzero half of day is "pm", whether the token was AM or PM.
      out.Put(v ? "pm" : "am");
      return;
  }
}

// Copies the pattern, replacing each token by what it writes in a date
// pattern (inDate) or a time pattern.
void Format(std::string_view pattern, bool inDate, const Values& values, char* out, std::size_t size) noexcept {
  // The buffer is emptied before the lock is taken; the lock is then held for the whole pattern.
  Output o(out, size);
  GlobalLockGuard lock;
  while (!pattern.empty()) {
    // Text that starts no token is copied one character at a time; "Date" writes D, then copies
    // "ate".
    const int code = MatchDateToken(pattern);
    if (code == 0) {
      o.Put(pattern.substr(0, 1));
      pattern.remove_prefix(1);
      continue;
    }
    const DateToken& token = kDateTokens[code - 1];
    Write(inDate ? token.inDate : token.inTime, values, o);
    // Advances by the name's length, which equals the length of the matched text because matching
    // only compares texts of the same length.
    pattern.remove_prefix(token.name.size());
  }
}

// Floor modulo, so negative years stay in 0 to 99: -5 gives (-5 + 100) % 100 = 95, and 2000 gives
// 0.
int64_t FloorMod100(int64_t year) noexcept { return ((year % 100) + 100) % 100; }

}  // namespace

char* FormatDate(int32_t month, int32_t day, int32_t year, std::string_view pattern, char* out,
                 std::size_t size) noexcept {
  Values v;
  v[TokenSource::kMonth] = month;
  v[TokenSource::kDay] = day;
  v[TokenSource::kYear] = year;
  v[TokenSource::kYearOfCentury] = FloorMod100(year);
  // The weekday comes from the day-number arithmetic, which is defined for any input, so month 13
  // or day 31 of February still yield a weekday.
  v[TokenSource::kWeekday] = WeekdayOf(DayNumber(year, month, day));
  Format(pattern, true, v, out, size);
  return out;
}

char* FormatTime(int32_t hour, int32_t minute, int32_t ms, std::string_view pattern, char* out,
                 std::size_t size) noexcept {
  Values v;
  // 13 to 23 become 1 to 11, 0 becomes 12, and 12 stays 12 (noon shows as 12 pm).
  int64_t hour12 = hour > 12 ? int64_t{hour} - 12 : hour;
  if (hour12 == 0) hour12 = 12;
  v[TokenSource::kMinute] = minute;
  v[TokenSource::kHour24] = hour;
  v[TokenSource::kHour12] = hour12;
  // Truncates: 9500 ms gives second 9.
  v[TokenSource::kSecond] = ms / 1000;
  v[TokenSource::kHalfOfDay] = hour < 12 ? 0 : 1;
  Format(pattern, false, v, out, size);
  return out;
}

char* FormatBdeDate(dbe::Date date, std::string_view pattern, char* out, std::size_t size) noexcept {
  int month = 0, day = 0, year = 0;
  if (dbe::DecodeDate(date, &month, &day, &year) != dbe::kOk) {
    // A temporary Output exists only to empty the buffer.
    Output{out, size};
    return out;
  }
  return FormatDate(month, day, year, pattern, out, size);
}

char* FormatBdeTime(dbe::Time time, std::string_view pattern, char* out, std::size_t size) noexcept {
  int hour = 0, minute = 0, ms = 0;
  if (dbe::DecodeTime(time, &hour, &minute, &ms) != dbe::kOk) {
    Output{out, size};
    return out;
  }
  return FormatTime(hour, minute, ms, pattern, out, size);
}

}  // namespace lark::plugin
