// The page variables of one run: names compared without case, values cut
// to their limits, and the body position that makes a variable a procedure.
#pragma once

#include <cstdint>
#include <string_view>

#include "weaver/limits.h"

namespace lark::weaver {

struct Variable {
  char name[kVarNameMax + 1] = {};
  int32_t nameLen = 0;
  char value[kVarValueMax + 1] = {};
  int32_t valueLen = 0;
  int64_t bodyPos = 0;  // > 0: a procedure whose body starts there in file `value`
  Variable* next = nullptr;

  std::string_view Value() const noexcept { return {value, static_cast<std::size_t>(valueLen)}; }
  void SetValue(std::string_view v) noexcept;
};

class Variables {
 public:
  Variables() = default;
  ~Variables() { Clear(); }
  Variables(const Variables&) = delete;
  Variables& operator=(const Variables&) = delete;

  // `name` is cut to kVarNameMax before comparing.
  Variable* Find(std::string_view name) const noexcept;
  // Defines or replaces: the value is set and the body position cleared.
  // Null when a new variable could not be allocated (then nothing is defined).
  Variable* Define(std::string_view name, std::string_view value) noexcept;
  void Clear() noexcept;

 private:
  Variable* head_ = nullptr;
};

}  // namespace lark::weaver
