// A test plug-in that writes its page at once. The request's mode (after
// the first ".") picks what it does besides:
//   nofile     answers 1 without writing a file
//   redirect   writes "other.txt" in the temp folder and names it instead
//   unload     sets Unload
//   notemplate sets NoTemplate
//   cookie     adds "Set-Cookie: a=1" to the reply
//   kill       asks for the file to be deleted after sending
//   direct     writes a whole reply (status line and head) and sets DirectReturn
//   direct403  sets DirectReturn and answers 403
//   later      answers 2 without ever posting 1027 (wrong when Sync is set)
#include <string>

#include "common.h"

using namespace testplugin;

LARK_EXPORT void LarkModuleExit(void) { FreeHost(); }

LARK_EXPORT int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) {
  const std::string mode = Mode(url);
  const int32_t cid = sd->Cid;
  if (mode == "nofile") return LARK_RESULT_DONE;
  if (mode == "later") return LARK_RESULT_LATER;
  if (mode == "redirect") {
    std::string other = std::string(sd->TempDir) + "other.txt";
    WriteText(other.c_str(), "the other file");
    std::snprintf(outPath, LARK_PATH_BUF, "%s", other.c_str());
    return LARK_RESULT_DONE;
  }
  if (mode == "unload") SdSetUnload(sd, 1);
  if (mode == "notemplate") SdSetNoTemplate(sd, 1);
  if (mode == "cookie") HostFn<decltype(&::AddHeaderLine)>("AddHeaderLine")("Set-Cookie: a=1", cid);
  if (mode == "kill") HostFn<decltype(&::KillSent)>("KillSent")(cid);
  if (mode == "direct" || mode == "direct403") {
    HostFn<decltype(&::DirectReturn)>("DirectReturn")(cid);
    WriteText(outPath, "HTTP/1.0 200 OK\r\nX-Own: yes\r\n\r\nown head");
    return mode == "direct" ? LARK_RESULT_DONE : 403;
  }
  std::string page = "<p>TESTPAGE url=" + Escaped(url) + " request=" + Escaped(RequestOf(cid)) +
                     " sync=" + std::to_string(SdSync(sd)) + "</p>";
  WriteText(outPath, page);
  return LARK_RESULT_DONE;
}
