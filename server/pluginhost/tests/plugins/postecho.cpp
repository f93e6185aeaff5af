// A test plug-in that takes a POST body and answers its length, the number
// of blocks it came in and its FNV-1a checksum. Every POSTEND is also
// recorded as a line in "postecho.log" in the temp folder (with Abort and
// Sync), since a dropped connection sees no page. Modes:
//   refuse     POSTBEGIN refuses the body
//   refuseN    POSTBEGIN refuses it with the answer N (an error status or not)
#include <cstdint>
#include <string>

#include "common.h"

using namespace testplugin;

namespace {

struct Body {
  uint64_t length = 0;
  uint32_t blocks = 0;
  uint32_t hash = 2166136261u;
  std::string url;
};
Body g_bodies[LARK_MAX_SOCKETS + 1];

}  // namespace

LARK_EXPORT int32_t POSTBEGIN(SERVERDATA*, int32_t cid, char* url, char*) {
  if (cid < 1 || cid > LARK_MAX_SOCKETS) return 0;
  g_bodies[cid] = Body();
  g_bodies[cid].url = url;
  const std::string mode = Mode(url);
  if (mode.rfind("refuse", 0) != 0) return 1;
  return mode == "refuse" ? 0 : std::stoi(mode.substr(6));
}

LARK_EXPORT int32_t POSTRESUME(SERVERDATA*, int32_t cid, char* data, int32_t len) {
  Body& b = g_bodies[cid];
  for (int32_t i = 0; i < len; ++i) {
    b.hash ^= static_cast<unsigned char>(data[i]);
    b.hash *= 16777619u;
  }
  b.length += static_cast<uint64_t>(len);
  ++b.blocks;
  return 1;
}

LARK_EXPORT int32_t POSTEND(SERVERDATA* sd, int32_t cid, char* outPath) {
  const Body& b = g_bodies[cid];
  const std::string text = "length=" + std::to_string(b.length) + " blocks=" + std::to_string(b.blocks) +
                           " hash=" + std::to_string(b.hash) + " abort=" + std::to_string(SdAbort(sd)) +
                           " sync=" + std::to_string(SdSync(sd));
  AppendLine(std::string(sd->TempDir) + "postecho.log", b.url + " " + text);
  if (SdAbort(sd)) return LARK_RESULT_NOTFOUND;
  WriteText(outPath, text);
  return LARK_RESULT_DONE;
}
