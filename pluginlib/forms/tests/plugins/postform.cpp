// The test plug-in POSTFORM: its POST calls keep the body in the library's
// form slots, and its page lists the decoded fields with their modifiers
// applied (postform_page.h).
#include "lark/module.h"
#include "lark/plugin.h"
#include "pluginlib/output_file.h"
#include "pluginlib/post_slots.h"
#include "postform_page.h"

using namespace lark::plugin;

LARK_EXPORT int LarkModuleInit(void) {
  InitPostSlots();
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) { FreePostSlots(); }

LARK_EXPORT int32_t POSTBEGIN(SERVERDATA* sd, int32_t cid, char* url, char* outPath) {
  return BeginPost(cid, url, outPath, 1000000, PostClient(sd));
}

LARK_EXPORT int32_t POSTRESUME(SERVERDATA*, int32_t cid, char* data, int32_t len) {
  return ResumePost(cid, data, len);
}

LARK_EXPORT int32_t POSTEND(SERVERDATA* sd, int32_t cid, char* outPath) {
  FinishPost(cid);
  std::shared_ptr<FormType> form = GetPostForm(cid);
  FreePost(cid);
  if (!form || SdAbort(sd)) return LARK_RESULT_NOTFOUND;
  form->Interpret();
  OutputFile out(outPath);
  out.Write(postform::Page(*form));
  return LARK_RESULT_DONE;
}
