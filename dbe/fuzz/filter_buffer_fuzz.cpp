// Fuzz target: any bytes as a filter buffer. The translator answers a
// status and never reads outside the buffer; what it accepts binds exactly
// one value per placeholder.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "filter_sql.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dbe;
  using namespace dbe::detail;
  static const std::vector<FilterField> fields = {{FieldType::String, "\"CODE\""},  {FieldType::Int32, "\"N\""},
                                                  {FieldType::Date, "\"BORN\""},    {FieldType::Blob, "\"MEMO\""},
                                                  {FieldType::Logical, "\"OK\""},   {FieldType::Float, "\"F\""},
                                                  {FieldType::Time, "\"T\""},       {FieldType::Timestamp, "\"TS\""}};
  Predicate p;
  std::string why;
  const Status s = TranslateFilter(std::span<const std::uint8_t>(data, size), fields, &p, &why);
  if (s == kOk) {
    std::size_t marks = 0;
    for (char c : p.sql) marks += c == '?';
    if (marks != p.binds.size()) std::abort();
  } else if (s != kInvalidFilter && s != kNotSupported) {
    std::abort();
  }
  return 0;
}
