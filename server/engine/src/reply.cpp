// The reply head.
#include "engine/reply.h"

#include <vector>

#include "engine/http_text.h"
#include "support/text.h"

namespace lark::server {

void ResetReply(ReplyRec& reply) { reply = ReplyRec(); }

std::string FileExtensionKey(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return UpperAscii(name.substr(dot + 1));
}

std::string ComposeReplyHead(ReplyRec& reply, const HeadInput& in) {
  if (reply.statusOverride != -1) reply.status = reply.statusOverride;
  const int32_t status = reply.status;
  if (reply.directReturn && status == 200 && in.method != 2) return {};

  std::vector<std::string> lines;
  lines.push_back("HTTP/1.0 " + std::to_string(status) + " " + std::string(StatusText(status)));
  lines.push_back("Server: Larkspire/3.01");
  if (status == 200) {
    std::string key = reply.mimeExt.empty() ? FileExtensionKey(reply.file) : UpperAscii(reply.mimeExt);
    std::string type = "application/unknown";
    if (key == "HTM" || key == "HTML") {
      type = "text/html";
    } else if (in.mimeType) {
      if (auto t = in.mimeType(key)) type = *t;
    }
    lines.push_back("Content-type: " + type);
    auto size = in.fileSize ? in.fileSize(reply.file) : std::nullopt;
    reply.fileSize = size.value_or(0);
    lines.push_back("Content-length: " + std::to_string(reply.fileSize));
  }
  if (status == 401) lines.push_back("WWW-Authenticate: Basic realm=\"Larkspire\"");
  if (status != 200) lines.push_back("Content-type: text/html");
  std::string tail = "\r\n";
  if (status != 200) tail += "<h1>" + std::to_string(status) + " " + std::string(StatusText(status)) + "</h1>\r\n";

  std::string head;
  for (const std::string& l : lines) {
    if (head.size() + l.size() + 2 + tail.size() > in.capacity) continue;
    head += l;
    head += "\r\n";
  }
  for (const std::string& added : in.addedLines) {
    std::string_view l = added;
    l = l.substr(0, l.find_first_of("\r\n"));
    if (l.empty()) continue;  // an empty line would end the head
    if (head.size() + l.size() + 2 + tail.size() > in.capacity) continue;
    head += l;
    head += "\r\n";
  }
  head += tail;
  return head;
}

}  // namespace lark::server
