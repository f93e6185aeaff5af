// A test plug-in that answers the number after the first "." of its
// request ("$STATUS.403" answers 403) and writes a page for 1. It has no
// POST entry points.
#include <cstdlib>
#include <string>

#include "common.h"

using namespace testplugin;

LARK_EXPORT int32_t MAKEPAGE(SERVERDATA*, char* url, char* outPath) {
  const int32_t result = std::atoi(Mode(url).c_str());
  if (result == LARK_RESULT_DONE) WriteText(outPath, "status page " + Escaped(url));
  return result;
}
