// Fuzzing the pattern formatter: random patterns with random dates and
// times, into buffers of random sizes; nothing may be written past the
// buffer, and the text always ends within it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pluginlib/date_format.h"
#include "pluginlib/day_number.h"

namespace {

int32_t Int(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}

}  // namespace

// Bytes 0-15: month, day, year and a day number (each 4 bytes); byte 16:
// the buffer size; the rest: the pattern.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lark::plugin;
  if (size < 17) return 0;
  const int32_t a = Int(data), b = Int(data + 4), c = Int(data + 8), n = Int(data + 12);
  const std::size_t room = data[16];
  const std::string_view pattern(reinterpret_cast<const char*>(data + 17), size - 17);

  char out[256 + 8];
  auto check = [&] {
    if (room > 0 && std::strlen(out) >= room) std::abort();
    for (std::size_t i = room; i < sizeof out; ++i)
      if (out[i] != '#') std::abort();
  };
  std::memset(out, '#', sizeof out);
  FormatDate(a, b, c, pattern, out, room);
  check();
  std::memset(out, '#', sizeof out);
  FormatTime(a, b, c, pattern, out, room);
  check();
  std::memset(out, '#', sizeof out);
  FormatBdeDate(dbe::Date{n}, pattern, out, room);
  check();
  std::memset(out, '#', sizeof out);
  FormatBdeTime(dbe::Time{n}, pattern, out, room);
  check();

  int32_t y = 0, m = 0, d = 0;
  DayNumberToDate(n, &y, &m, &d);
  if (m < 1 || m > 12 || d < 1 || d > 31 || DayNumber(y, m, d) != n) std::abort();
  return 0;
}
