// A stand-in page-script engine for the server's tests: the password check
// admits ALICE with the password SECRET, and the access check admits every
// folder whose key ends in "/PUBLIC/". Every call is appended to the file
// named by the environment variable FAKE_WEAVER_LOG, when set.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lark/module.h"
#include "lark/serverdata.h"

namespace {

void Note(const char* what, const char* a, const char* b) {
  const char* path = std::getenv("FAKE_WEAVER_LOG");
  if (!path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s %s\n", what, a ? a : "", b ? b : "");
    std::fclose(f);
  }
}

bool EndsWith(const char* s, const char* tail) {
  size_t n = std::strlen(s), m = std::strlen(tail);
  return n >= m && std::strcmp(s + n - m, tail) == 0;
}

}  // namespace

LARK_EXPORT int32_t CHECKPASSWORD(char* login, char* password) {
  Note("CHECKPASSWORD", login, "");
  return std::strcmp(login, "ALICE") == 0 && std::strcmp(password, "SECRET") == 0;
}

LARK_EXPORT int32_t SECURITYCHECK(SERVERDATA* sd, char* module, char* resource, char* action, int32_t ifNoRule,
                                  int32_t) {
  Note("SECURITYCHECK", module, resource);
  (void)action;
  (void)ifNoRule;
  return sd && sd->Version == LARK_INTERFACE_VERSION && std::strcmp(module, "SERVER") == 0 &&
         EndsWith(resource, "/PUBLIC/");
}

LARK_EXPORT int32_t ADDALIAS(char* name, char* params) {
  Note("ADDALIAS", name, params);
  return 1;
}
