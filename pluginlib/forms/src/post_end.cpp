// A posted form's end: the form interpreted, its page started, the slot freed.
#include "pluginlib/post_end.h"

#include <cstring>

#include "lark/plugin.h"
#include "pluginlib/post_slots.h"

namespace lark::plugin {

std::int32_t EndPost(SERVERDATA* sd, std::int32_t cid, char* outPath, PostPageStart start) noexcept {
  const std::shared_ptr<FormType> form = GetPostForm(cid);
  if (!form) return LARK_RESULT_NOTFOUND;
  // A missing or aborting server record frees the slot's form before it is finished or
  // interpreted, and the call answers not found.
  if (!sd || SdAbort(sd) != 0) {
    FreePost(cid);
    return LARK_RESULT_NOTFOUND;
  }
  FinishPost(cid);
  form->Interpret();
  // The one-byte empty buffer is what start receives when the caller gave no outPath; a given
  // outPath gets the form's path cut to LARK_PATH_BUF - 1 bytes.
  char none[1] = "";
  if (outPath) {
    std::strncpy(outPath, form->OutPath() ? form->OutPath() : "", LARK_PATH_BUF - 1);
    outPath[LARK_PATH_BUF - 1] = '\0';
  }
  const std::int32_t result = start(sd, *form, outPath ? outPath : none, cid);
  // LARK_RESULT_LATER leaves the form in its slot for a later FreePost; any other result frees it
  // here.
  if (result != LARK_RESULT_LATER) FreePost(cid);
  return result;
}

}  // namespace lark::plugin
