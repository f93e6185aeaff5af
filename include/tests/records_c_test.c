/* The shared records compiled as plain C: a plug-in written in C from the
 * field list must see the same layout as the C++ libraries. */
#include <stddef.h>

#include "lark/hostapi.h"
#include "lark/messages.h"
#include "lark/plugin.h"
#include "lark/template.h"
#include "lark/weaver32.h"

size_t c_serverdata_offsets[14] = {
    offsetof(SERVERDATA, Version),  offsetof(SERVERDATA, Abort),      offsetof(SERVERDATA, Socket),
    offsetof(SERVERDATA, ClientAddr), offsetof(SERVERDATA, Reserved), offsetof(SERVERDATA, TempDir),
    offsetof(SERVERDATA, Cid),      offsetof(SERVERDATA, LoginName),  offsetof(SERVERDATA, Password),
    offsetof(SERVERDATA, SentName), offsetof(SERVERDATA, Sync),       offsetof(SERVERDATA, NoTemplate),
    offsetof(SERVERDATA, Unload),   sizeof(SERVERDATA)};

size_t c_template_offsets[6] = {offsetof(TemplateType, Callback),   offsetof(TemplateType, Path),
                                offsetof(TemplateType, TokenCount), offsetof(TemplateType, Tokens),
                                offsetof(TemplateType, IncludePrefix), sizeof(TemplateType)};

size_t c_token_entry_size = sizeof(TokenEntry);

int c_abort_roundtrip(void) {
  SERVERDATA sd = {0};
  SdSetAbort(&sd, 1);
  return SdAbort(&sd);
}

size_t c_userinfo_size = sizeof(USERINFO);
