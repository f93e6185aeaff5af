// The game request's page: the template record with the game's tokens and
// the GameBoard as context, written by the page-script engine.
#include "flipgame/game_page.h"

#include "flipgame/names.h"
#include "flipgame/tokens.h"
#include "pluginlib/template_fill.h"

namespace lark::flipgame {

std::int32_t RunGame(SERVERDATA* sd, const GameRequest& request, const char* outPath, const GameServices& services) {
  GameBoard game = PlayGame(request, sd ? &sd->Abort : nullptr, services.pick);
  TemplateType tpl{};
  if (!plugin::FillTemplateType(&tpl, GameTokenCallback, TemplatePath(game.names.templateName), kTokenCount,
                                GameTokens()))
    return 0;
  return services.makeFile(sd, &tpl, &game, outPath) != 0 ? 1 : 0;
}

}  // namespace lark::flipgame
