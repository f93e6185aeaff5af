// Fuzz target: a filter text (and, after a NUL byte, the value every
// parameter resolves to) through the compiler, and the buffer it writes
// through the engine's translator. A compiled buffer is always well formed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pluginlib/expr_type.h"
#include "filter_sql.h"

namespace {

class Resolver : public lark::plugin::ParamResolver {
 public:
  explicit Resolver(std::string v) : v_(std::move(v)) {}
  std::string Resolve(std::string_view) override { return v_; }

 private:
  std::string v_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lark::plugin;
  static const FilterFieldTable table({{"CODE", 1}, {"N", 6}, {"BORN", 2}, {"MEMO", 3}, {"OK", 4}, {"F", 7},
                                 {"S", 5}, {"U", 13}});
  static const std::vector<dbe::detail::FilterField> fields = {
      {dbe::FieldType::String, "\"CODE\""}, {dbe::FieldType::Int32, "\"N\""},  {dbe::FieldType::Date, "\"BORN\""},
      {dbe::FieldType::Blob, "\"MEMO\""},   {dbe::FieldType::Logical, "\"OK\""}, {dbe::FieldType::Float, "\"F\""},
      {dbe::FieldType::Int16, "\"S\""},     {dbe::FieldType::UInt32, "\"U\""}};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  Resolver params(nul == std::string_view::npos ? "" : std::string(input.substr(nul + 1)));
  ExprType e(table);
  if (!e.Encode(input.substr(0, nul), nul == std::string_view::npos ? nullptr : &params)) return 0;
  FilterBuffer b = e.MakeFilter();
  if (!b) return 0;
  dbe::detail::Predicate p;
  std::string why;
  bool malformed = false;
  dbe::detail::TranslateFilter(b.bytes(), fields, &p, &why, &malformed);
  // The engine may judge types and operators, never the buffer's form.
  if (malformed) std::abort();
  return 0;
}
