// Fuzzing the game request: a request path, or a new-game form (the input
// split at "\n" into WHITE, BLACK, DEFAULT, TEMPLATE, SKILL and REVERSE),
// through the request routine with a stand-in for the page-script engine
// that asks every token at every cursor position. The connection is
// aborted, so a crafted skill-5 board costs no search (the engine's tests
// cover the search). Checks that the state text holds only board letters
// and one skill letter before its names, and that no value holds "<$".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "flipgame/encoding.h"
#include "flipgame/game_page.h"
#include "flipgame/tokens.h"

namespace {

using namespace lark::flipgame;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool CleanState(std::string_view state) {
  if (state.size() < kEncodedLength + 1 || state[kEncodedLength] != '/') return false;
  for (std::size_t i = 0; i < kGroups; ++i)
    if (state[i] < kFirstGroupLetter || state[i] > kLastGroupLetter) return false;
  return state[kGroups] >= 'A' && state[kGroups] <= 'E';
}

std::int32_t EveryToken(SERVERDATA* sd, const TemplateType* tpl, void* context, const char*) {
  auto& game = *static_cast<GameBoard*>(context);
  Check(CleanState(game.state));
  std::vector<char> out(5120);
  for (int row = -1; row <= kSize; ++row) {
    for (int col = -1; col <= kSize; ++col) {
      for (std::int32_t code = 0; code <= kTokenCount + 1; ++code) {
        game.rowCursor = row;
        game.colCursor = col;
        Check(tpl->Callback(sd, code, nullptr, context, out.data()) == 1);
        const std::string_view value(out.data());
        Check(value.size() <= kMaxTokenValue);
        Check(value.find("<$") == std::string_view::npos);
      }
    }
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool withForm = data[0] & 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  SERVERDATA sd{};
  sd.Version = 3;
  sd.Sync = 1;
  SdSetAbort(&sd, 1);
  GameRequest request;
  if (withForm) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() < 6) {
      const std::size_t end = input.find('\n', start);
      fields.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    fields.resize(6);
    request = ReadGameForm({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
  } else {
    request = ParseGamePath(input);
  }
  const GameServices services{[](int count) { return count - 1; }, EveryToken};
  const std::int32_t result = RunGame(&sd, request, "out.htm", services);
  Check(result == 1);
  return 0;
}
