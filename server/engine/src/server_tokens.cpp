// The server's token table and its callback.
#include "engine/server_tokens.h"

#include <charconv>
#include <cstring>

#include "support/text.h"

namespace lark::server {
namespace {

// Supplies the engine's template pass with the server's two tokens, $RUN and $RESOURCE, and with
// the callback the engine calls for each token it meets. ServerTokenTable builds a table that
// points at g_tokens and ServerTokenCallback. The callback finds the slot and its TokenSite
// through the context pointer. It then either runs a plug-in into a new run file or looks up a
// resource number, and writes the resulting text to the engine's output buffer.
constexpr std::size_t kArgsMax = 255;
constexpr std::size_t kOutBuf = 5120;  // a token's output buffer

TokenEntry g_tokens[] = {{kTokenRun, "$RUN"}, {kTokenResource, "$RESOURCE"}};

}  // namespace

TemplateType ServerTokenTable() {
  TemplateType t;
  // Zeroing first leaves every field not set below at zero.
  std::memset(&t, 0, sizeof t);
  t.Callback = &ServerTokenCallback;
  t.TokenCount = 2;
  t.Tokens = g_tokens;
  return t;
}

int32_t ResourceNumber(std::string_view args) {
  std::size_t b = args.find_first_not_of(' ');
  if (b == std::string_view::npos) return 0;
  args.remove_prefix(b);
  while (!args.empty() && args.back() == ' ') args.remove_suffix(1);
  int32_t n = 0;
  auto [end, ec] = std::from_chars(args.data(), args.data() + args.size(), n);
  // Only a whole number counts, blanks around it aside: " 12 " gives 12, while "12a", blanks alone
  // or an overflowing value give 0.
  return ec == std::errc() && end == args.data() + args.size() ? n : 0;
}

int32_t ServerTokenCallback(SERVERDATA*, int32_t code, char* args, void* extra, char* out) {
  std::string_view arg = args ? std::string_view(args) : std::string_view();
  // The argument is cut to its first 255 characters.
  if (arg.size() > kArgsMax) arg = arg.substr(0, kArgsMax);
  const auto* context = static_cast<const TokenContext*>(extra);
  const int32_t cid = context ? context->cid : 0;
  std::string text;
  if (cid >= LARK_MIN_CID && cid <= LARK_MAX_SOCKETS && context->site) {
    TokenSite& site = *context->site;
    try {
      if (code == kTokenRun) {
        char file[LARK_PATH_BUF];
        ShortToCharArray(file, site.NextRunFile(cid), sizeof file);
        const int32_t status = site.RunPlugin(arg, cid, file);
        // The buffer is terminated again in case the plug-in filled it.
        file[sizeof file - 1] = '\0';
        // Success gives an include tag such as "<$F /tmp/RUN5-1.HTM>"; failure gives a message
        // such as "$RUN Failed (404)".
        text = status == 200 ? "<$F " + std::string(file) + ">" : "$RUN Failed (" + std::to_string(status) + ")";
      } else if (code == kTokenResource) {
        text = site.Resource(ResourceNumber(arg));
      }
    } catch (...) {
      // Any exception becomes empty output, so none crosses back into the engine.
      text.clear();
    }
  }
  // The callback returns 0 in every case; out is written as a buffer of kOutBuf bytes.
  if (out) ShortToCharArray(out, text, kOutBuf);
  return 0;
}

}  // namespace lark::server
