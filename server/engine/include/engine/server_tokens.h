// The server's own template tokens, run in the template pass of a reply:
//   <$RUN $NAME.rest>  the page of plug-in NAME, made on the template's
//                      thread with Sync set, written to a RUN file of the
//                      temp folder and included in the page; a failure
//                      gives "$RUN Failed (" + status + ")"
//   <$RESOURCE n>      resource counter n (0..11), or for -1 to -5 the
//                      server's allocated bytes, the server interface
//                      library's, the page-script engine's heap, the
//                      connections refused with 502 and the restart count;
//                      anything else gives ""
// The callback may run on any thread: everything it reads is safe to read
// from there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::server {

enum ServerToken : int32_t { kTokenRun = 1, kTokenResource = 2 };

// What the tokens act on: the binding that runs the template pass.
class TokenSite {
 public:
  virtual ~TokenSite() = default;
  // The next RUN file of connection cid.
  virtual std::string NextRunFile(int cid) = 0;
  // The plug-in page of a $RUN argument into outPath (LARK_PATH_BUF bytes,
  // which the plug-in may rewrite): its status.
  virtual int32_t RunPlugin(std::string_view argument, int cid, char* outPath) = 0;
  // The text of $RESOURCE n.
  virtual std::string Resource(int32_t n) = 0;
};

// The extra value of a template pass: it points to the connection index,
// which the site follows.
struct TokenContext {
  int32_t cid = 0;
  TokenSite* site = nullptr;
};

// The prototype token table: callback ServerTokenCallback, {1, "$RUN"} and
// {2, "$RESOURCE"}, empty template path and include prefix.
TemplateType ServerTokenTable();

// extra points to a TokenContext (null: nothing is produced).
int32_t ServerTokenCallback(SERVERDATA* sd, int32_t code, char* args, void* extra, char* out);

// $RESOURCE's argument as a number: 0 when it is not one.
int32_t ResourceNumber(std::string_view args);

}  // namespace lark::server
