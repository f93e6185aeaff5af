// The reply head.
#include "engine/reply.h"

#include "engine/http_text.h"
#include "support/text.h"

namespace lark::server {
namespace {

constexpr int32_t kInternalError = 500;
constexpr std::string_view kChangeMayBeStored =
    "<p>A change this request asked for (a post, an edit, a registration) may have been stored: "
    "look before sending it again.</p>\r\n";

}  // namespace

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

  std::string tail = "\r\n";
  if (status != 200) {
    tail += "<h1>";
    tail += std::to_string(status);
    tail += ' ';
    tail += StatusText(status);
    tail += "</h1>\r\n";
    if (status == kInternalError && in.pluginCalled) tail += kChangeMayBeStored;
  }
  std::string head;
  head.reserve(192);
  // A line that would not leave room for the tail is left out.
  auto add = [&](std::string_view l) {
    if (head.size() + l.size() + 2 + tail.size() > in.capacity) return;
    head += l;
    head += "\r\n";
  };
  add("HTTP/1.0 " + std::to_string(status) + " " + std::string(StatusText(status)));
  add("Server: Larkspire/3.01");
  if (status == 200) {
    std::string key = reply.mimeExt.empty() ? FileExtensionKey(reply.file) : UpperAscii(reply.mimeExt);
    std::string type = "application/unknown";
    if (key == "HTM" || key == "HTML") {
      type = "text/html";
    } else if (in.mimeType) {
      if (auto t = in.mimeType(key)) type = *t;
    }
    add("Content-type: " + type);
    auto size = in.fileSize ? in.fileSize(reply.file) : std::nullopt;
    reply.fileSize = size.value_or(0);
    add("Content-length: " + std::to_string(reply.fileSize));
  }
  if (status == 401) add("WWW-Authenticate: Basic realm=\"Larkspire\"");
  if (status != 200) add("Content-type: text/html");
  for (const std::string& added : in.addedLines) {
    std::string_view l = added;
    l = l.substr(0, l.find_first_of("\r\n"));
    if (!l.empty()) add(l);  // an empty line would end the head
  }
  head += tail;
  return head;
}

}  // namespace lark::server
