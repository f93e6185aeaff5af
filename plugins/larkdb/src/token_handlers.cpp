// The token handlers by code.
#include "larkdb/token_handlers.h"

#include <array>

#include "larkdb/token_table.h"
#include "larkdb/tokens_info.h"

namespace lark::larkdb {
namespace {

struct HandlerRow {
  std::int32_t code;
  TokenHandler handler;
};

constexpr HandlerRow kHandlerRows[] = {
    {kTokError, &TokError},
    {kTokErrorInfo, &TokErrorInfo},
    {kTokView, &TokView},
    {kTokParam, &TokParam},
};

constexpr std::int32_t kDottedCodes[] = {kTokField, kTokXField, kTokBegMemoText};

constexpr std::size_t kCodes = 256;

constexpr std::array<TokenHandler, kCodes> MakeIndex() {
  std::array<TokenHandler, kCodes> index{};
  for (const HandlerRow& row : kHandlerRows) index[static_cast<std::size_t>(row.code)] = row.handler;
  return index;
}

constexpr std::array<TokenHandler, kCodes> kIndex = MakeIndex();

}  // namespace

TokenHandler TokenHandlerFor(std::int32_t code) noexcept {
  return code >= 0 && static_cast<std::size_t>(code) < kCodes ? kIndex[static_cast<std::size_t>(code)] : nullptr;
}

bool TakesDottedCursor(std::int32_t code) noexcept {
  for (std::int32_t c : kDottedCodes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace lark::larkdb
