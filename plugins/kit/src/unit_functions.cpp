// Unit conversions of a whole number, products in 64 bits.
#include <cstdio>

#include "functions.h"
#include "pluginlib/leading_int.h"

namespace lark::kit {

// Feet, an apostrophe, inches, a double-quote character: 70 gives 5'10".
void InToFt(Call& c) {
  const int32_t inches = plugin::LeadingInt32(c.args);
  c.value.PutInt(inches / 12);
  c.value.Put("'");
  c.value.PutInt(inches % 12);
  c.value.Put("\"");
}

// Metres with two digits of hundredths: 40 gives 1.01.
void InToMt(Call& c) {
  const int64_t tenThousandths = int64_t{254} * plugin::LeadingInt32(c.args);
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(tenThousandths / 10000),
                static_cast<long long>((tenThousandths % 10000) / 100));
  c.value.Put(text);
}

// Whole kilograms: 10 gives 4.
void LbToKg(Call& c) { c.value.PutInt(int64_t{453} * plugin::LeadingInt32(c.args) / 1000); }

}  // namespace lark::kit
