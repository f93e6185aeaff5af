// The reply head.
#include "engine/reply.h"

#include <charconv>
#include <initializer_list>

#include "engine/http_text.h"
#include "support/text.h"

namespace lark::server {
namespace {

constexpr int32_t kInternalError = 500;
constexpr std::string_view kChangeMayBeStored =
    "<p>A change this request asked for (a post, an edit, a registration) may have been stored: "
    "look before sending it again.</p>\r\n";

}  // namespace

// A statusOverride of -1 means no override, which is the value ComposeReplyHead tests for.
void ResetReply(ReplyRec& reply) {
  // The texts keep their room for the next reply.
  reply.status = 0;
  reply.file.clear();
  reply.fileSize = 0;
  reply.directReturn = false;
  reply.statusOverride = -1;
  reply.mimeExt.clear();
}

// Only the last path component is searched, so a dot in a folder name is ignored: "docs/x.tar.gz"
// gives "GZ", and "a.b/c" gives an empty key.
std::string FileExtensionKey(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return UpperAscii(name.substr(dot + 1));
}

std::string ComposeReplyHead(ReplyRec& reply, const HeadInput& in) {
  // The override is written into reply.status, so it lasts beyond this call.
  if (reply.statusOverride != -1) reply.status = reply.statusOverride;
  const int32_t status = reply.status;
  // A direct-return 200 gets no head at all unless the method is 2 (HEAD in the method table).
  if (reply.directReturn && status == 200 && in.method != 2) return {};

  char number[16];
  const std::string_view statusNumber(number,
                                      static_cast<size_t>(std::to_chars(number, number + sizeof number, status).ptr - number));
  const std::string_view statusText = StatusText(status);
  // The blank line, then, for a status other than 200, the one-line body
  // (and for a 500 after a plug-in call, the note that a change may have
  // been stored).
  const std::string_view note = status == kInternalError && in.pluginCalled ? kChangeMayBeStored : "";
  const std::string_view body[] = {"<h1>", statusNumber, " ", statusText, "</h1>\r\n", note};
  // The tail is the closing CRLF, plus the body for any status other than 200. A 404 gives a body
  // of 4+3+1+9+7 = 24 bytes, so 26 in all, and every line added must leave room for it.
  size_t tailSize = 2;
  if (status != 200)
    for (std::string_view part : body) tailSize += part.size();

  std::string head;
  head.reserve(256);
  // A line that would not leave room for the tail is left out.
  auto add = [&](std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    // The 2 is this line's own CRLF; a line that does not fit is skipped whole while later,
    // shorter lines may still fit.
    if (head.size() + size + 2 + tailSize > in.capacity) return;
    for (std::string_view part : parts) head += part;
    head.append("\r\n", 2);
  };
  add({"HTTP/1.0 ", statusNumber, " ", statusText});
  add({"Server: Larkspire/3.01"});
  if (status == 200) {
    // mimeExt, when set, takes the place of the file name's extension; HTM and HTML are text/html
    // before the table is consulted.
    const std::string key = reply.mimeExt.empty() ? FileExtensionKey(reply.file) : UpperAscii(reply.mimeExt);
    std::optional<std::string> listed;
    std::string_view type = "application/unknown";
    if (key == "HTM" || key == "HTML") {
      type = "text/html";
    } else if (in.mimeType && (listed = in.mimeType(key))) {
      type = *listed;
    }
    add({"Content-type: ", type});
    auto size = in.fileSize ? in.fileSize(reply.file) : std::nullopt;
    // A size that cannot be had is stored and sent as 0.
    reply.fileSize = size.value_or(0);
    char length[24];
    add({"Content-length: ",
         std::string_view(length, static_cast<size_t>(std::to_chars(length, length + sizeof length, reply.fileSize).ptr - length))});
  }
  if (status == 401) add({"WWW-Authenticate: Basic realm=\"Larkspire\""});
  if (status != 200) add({"Content-type: text/html"});
  for (const std::string& added : in.addedLines) {
    std::string_view l = added;
    // Only the text before the first CR or LF is kept, so an added line can never start a further
    // header line.
    l = l.substr(0, l.find_first_of("\r\n"));
    if (!l.empty()) add({l});  // an empty line would end the head
  }
  head.append("\r\n", 2);
  if (status != 200)
    for (std::string_view part : body) head += part;
  return head;
}

}  // namespace lark::server
