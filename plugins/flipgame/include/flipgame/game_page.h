// A game request from start to page: play it, then have the page-script
// engine write the page from the request's template with the game's tokens.
#pragma once

#include <cstdint>
#include <functional>

#include "flipgame/request.h"
#include "flipgame/search.h"
#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::flipgame {

// The page-script engine's MAKEFILE (1 when it wrote the page).
using MakeFileFn = std::function<std::int32_t(SERVERDATA* sd, const TemplateType* tpl, void* context, const char* outPath)>;

struct GameServices {
  PickIndex pick;       // the plug-in's generator, for ties between best moves
  MakeFileFn makeFile;  // the engine's MAKEFILE
};

// Plays the request for the connection (its Abort ends the computer's
// search) and writes the page from "flipgame/<template>.htm" into outPath.
// Answers 1 when the engine wrote the page, 0 (not found) when it did not.
std::int32_t RunGame(SERVERDATA* sd, const GameRequest& request, const char* outPath, const GameServices& services);

}  // namespace lark::flipgame
