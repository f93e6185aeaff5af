// The exports' bodies: the counter around each call and the POST calls;
// pages go to the page workers.
#include "larkdb/plugin_exports.h"

#include <algorithm>
#include <cstring>

#include "larkdb/page_workers.h"
#include "larkdb/reply_status.h"
#include "larkdb/request_counter.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb {
namespace {

// The most bytes a POST body may have; BeginPost is given this limit.
constexpr std::int32_t kMaxPostBytes = 1000000;

// A null C string becomes an empty view, so later code never builds a view from a null pointer.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

}  // namespace

// TryEnterRequest fails only after a shutdown has set the count to -1, and then the answer is
// kNotFound. On kLaterResult, Keep leaves the request counted past this call, and the worker job's
// Finished later calls LeaveRequest.
std::int32_t MakePage(SERVERDATA* sd, const char* url, char* outPath) noexcept {
  if (!TryEnterRequest()) return kNotFound;
  RequestScope scope;
  // A post slot of -1 means a plain page request with no posted form.
  const std::int32_t r = StartPageRequest(sd, -1, Text(url), outPath);
  if (r == kLaterResult) scope.Keep();
  return r;
}

std::int32_t PostBegin(SERVERDATA* sd, std::int32_t cid, const char* url, const char* outPath) noexcept {
  if (!TryEnterRequest()) return kNotFound;
  RequestScope scope;
  return plugin::BeginPost(cid, Text(url), Text(outPath), kMaxPostBytes, plugin::PostClient(sd));
}

std::int32_t PostResume(SERVERDATA*, std::int32_t cid, const char* data, std::int32_t len) noexcept {
  if (!TryEnterRequest()) return kNotFound;
  RequestScope scope;
  return plugin::ResumePost(cid, data, len);
}

// FinishPost runs before the counter check, so the post is closed even during a shutdown. In that
// case the post is also freed and 0 is returned.
std::int32_t PostEnd(SERVERDATA* sd, std::int32_t cid, char* outPath) noexcept {
  plugin::FinishPost(cid);
  if (!TryEnterRequest()) {
    plugin::FreePost(cid);
    return 0;
  }
  RequestScope scope;
  std::int32_t result = 0;
  // When the form carries its own out path, it replaces outPath, cut to LARK_PATH_BUF - 1 bytes
  // plus a terminator. For example, with a buffer of 8, a 20-byte path keeps its first 7 bytes.
  if (std::shared_ptr<plugin::FormType> form = plugin::GetPostForm(cid)) {
    form->Interpret();
    const std::string_view kept = Text(form->OutPath());
    if (!kept.empty() && outPath) {
      const std::size_t n = std::min<std::size_t>(kept.size(), LARK_PATH_BUF - 1);
      std::memmove(outPath, kept.data(), n);
      outPath[n] = '\0';
    }
    const std::string_view url = Text(form->Url());
    // The page runs only when the client has not aborted and the form names a URL; otherwise
    // result stays 0.
    if (!(sd && SdAbort(sd)) && !url.empty()) result = StartPageRequest(sd, cid, url, outPath);
  }
  // A later result needs both the counter and the post cid alive for the worker. Any other result
  // frees the post here.
  if (result == kLaterResult) {
    scope.Keep();
  } else {
    plugin::FreePost(cid);
  }
  return result;
}

}  // namespace lark::larkdb
