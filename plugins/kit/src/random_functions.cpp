// Random numbers: `random n` gives 1 to n, `random low high` gives
// low + r(high - low + 1), where r(m) advances the generator and takes the
// whole part of m * state / 65536, truncated toward zero. Computed in 64
// bits, so no range overflows it (`random 9 3` gives 5 to 9). A text that
// does not start with a digit 1 to 9 names a file instead.
#include <string_view>

#include "functions.h"
#include "pluginlib/leading_int.h"

namespace lark::kit {
namespace {

constexpr int32_t kStates = 65536;

int64_t Draw(int64_t m) {
  // Next(65536) advances the generator and answers its new state.
  const int64_t state = Generator().Next(kStates);
  return m * state / kStates;
}

bool IsNumeric(std::string_view args) { return !args.empty() && args.front() >= '1' && args.front() <= '9'; }

}  // namespace

void Random(Call& c) {
  if (!IsNumeric(c.args)) {
    RandomLine(c);
    return;
  }
  int64_t low = 1;
  int64_t high = 0;
  const std::size_t blank = c.args.find(' ');
  if (blank == std::string_view::npos) {
    high = plugin::LeadingInt32(c.args);
  } else {
    low = plugin::LeadingInt32(c.args.substr(0, blank));
    high = plugin::LeadingInt32(c.args.substr(blank + 1));
  }
  c.value.PutInt(low + Draw(high - low + 1));
}

}  // namespace lark::kit
