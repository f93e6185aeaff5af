// A stand-in for an older server interface library that exports only
// GetMethod: every other wrapper must answer as for a missing entry.
#include <cstdio>

#include "lark/hostapi.h"

extern "C" uint8_t GetMethod(char* dest, int32_t cid) {
  if (cid != 1) return HOSTAPI_NOT_ATTACHED;
  std::snprintf(dest, HOSTAPI_TEXT_BUF, "POST");
  return HOSTAPI_DONE;
}
