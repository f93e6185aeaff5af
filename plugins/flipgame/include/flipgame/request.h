// A game request: what a link or the new-game form asks for, and the
// play that follows (the visitor's move or pass, the computer's reply).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "flipgame/game_board.h"
#include "flipgame/search.h"

namespace lark::flipgame {

// The new-game form's fields as posted (found by name without case).
struct NewGameForm {
  std::string white;
  std::string black;
  std::string fallback;  // DEFAULT
  std::string templateName;
  std::string skill;
  std::string reverse;
};

inline constexpr std::size_t kMaxMoveText = 62;
inline constexpr std::size_t kMaxFormValue = 62;

struct GameRequest {
  std::string moveText;  // two move digits and the encoded board, or a new game's skill
  GameNames names;       // plain names only (defaults in place of any other)
  bool reversed = false;
};

// The path as the server hands it: up to the first "." (passed over), then
// the move text up to "/" (its first 62 characters), the visitor's image,
// the computer's image and the template name, each up to "/".
GameRequest ParseGamePath(std::string_view path);

// The form: images from WHITE and BLACK (DEFAULT for the computer when
// BLACK equals WHITE without case), TEMPLATE, the first character of SKILL
// as the move text, REVERSE beginning with "Y" or "y". A value over 62
// characters counts as not given.
GameRequest ReadGameForm(const NewGameForm& form);

// Plays the request: a new game, or the visitor's move or pass and, when
// it was accepted, the computer's reply chosen with `abort` and `pick`.
GameBoard PlayGame(const GameRequest& request, const std::int32_t* abort, const PickIndex& pick);

}  // namespace lark::flipgame
