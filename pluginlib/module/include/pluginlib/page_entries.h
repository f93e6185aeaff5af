// The bodies of a plug-in's page, POST and token entry points.
//
// A plug-in whose pages, posted or not, all begin at one start function
// exports MAKEPAGE and POSTEND through PageEntries<Start>, POSTBEGIN
// through BeginFormPost and POSTRESUME through ResumePost (post_slots.h);
// LARK_FORM_PAGE_EXPORTS(start) defines those four exports so. Its token
// export calls GuardedTokens<Callback>. The server finds every export by
// its name in the plug-in's library.
// Nothing thrown leaves through them: a page whose start threw answers
// kStartThrew, a token whose callback threw gives no text and answers 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/module.h"
#include "lark/plugin.h"
#include "lark/serverdata.h"
#include "pluginlib/form_type.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/post_end.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/thread_job.h"

namespace lark::plugin {

// The largest POST body a plug-in's form may have.
inline constexpr std::int32_t kMaxFormBytes = 1000000;

// What a page whose start threw answers (502).
inline constexpr std::int32_t kStartThrew = ThreadJob::kNotRun;

// A page's start: the request of sd's connection (sd may be null) for
// `url` (a posted page gets its form's URL) with the caller's output path
// buffer of LARK_PATH_BUF bytes (null when the server gave none) and the
// connection whose POST slot holds the page's form (kNoPostSlot for none).
using PageStart = std::int32_t (*)(SERVERDATA* sd, std::string_view url, char* outPath, std::int32_t postCid);

// The start of a plug-in whose loaded state, Current() (null while the
// library is not loaded), holds its `services` and its `pool`, and whose
// request runs as Request(sd, url, outPath, postCid, services, pool,
// notify) with the output path ("" for null) and the server's posting
// handle. 404 while the library is not loaded or without a record.
template <auto Current, auto Request>
std::int32_t PoolPageStart(SERVERDATA* sd, std::string_view url, char* outPath, std::int32_t postCid) {
  auto* state = Current();
  if (!state || !sd) return LARK_RESULT_NOTFOUND;
  return Request(sd, url, outPath ? outPath : "", postCid, state->services, state->pool, HostGetServerHwnd());
}

template <PageStart Start>
struct PageEntries {
  // MAKEPAGE: the page for `url` ("" for null) without a form.
  static std::int32_t MakePage(SERVERDATA* sd, const char* url, char* outPath) noexcept {
    return Guarded(sd, url ? url : "", outPath, ThreadJob::kNoPostSlot);
  }

  // POSTEND: EndPost, whose page starts with the form's URL and cid's slot.
  static std::int32_t PostEnd(SERVERDATA* sd, std::int32_t cid, char* outPath) noexcept {
    return EndPost(sd, cid, outPath, [](SERVERDATA* s, const FormType& form, char* out, std::int32_t c) {
      return Guarded(s, form.Url() ? form.Url() : "", out, c);
    });
  }

 private:
  static std::int32_t Guarded(SERVERDATA* sd, std::string_view url, char* outPath,
                              std::int32_t postCid) noexcept {
    try {
      return Start(sd, url, outPath, postCid);
    } catch (...) {
      return kStartThrew;
    }
  }
};

// POSTBEGIN: BeginPost of cid's form for `url` and `outPath` (each "" for
// null) with values of at most kMaxFormBytes, for the client address of sd
// (PostClient). Its answer is POSTBEGIN's: 1, kNoPostSlot (503) or 0.
std::int32_t BeginFormPost(const SERVERDATA* sd, std::int32_t cid, const char* url, const char* outPath) noexcept;

// A token export: Callback(sd, code, args, context, out); when it throws,
// `out` (when not null) is emptied and the answer is 1.
template <auto Callback>
std::int32_t GuardedTokens(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) noexcept {
  try {
    return Callback(sd, code, args, context, out);
  } catch (...) {
    if (out) out[0] = '\0';
    return 1;
  }
}

}  // namespace lark::plugin

// The plug-in's MAKEPAGE, POSTBEGIN, POSTRESUME and POSTEND for its page
// start (a PageStart, which may name a template with commas); once, at
// global scope, in the plug-in.
#define LARK_FORM_PAGE_EXPORTS(...)                                                                  \
  LARK_EXPORT std::int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) {                      \
    return ::lark::plugin::PageEntries<__VA_ARGS__>::MakePage(sd, url, outPath);                     \
  }                                                                                                  \
  LARK_EXPORT std::int32_t POSTBEGIN(SERVERDATA* sd, std::int32_t cid, char* url, char* outPath) {   \
    return ::lark::plugin::BeginFormPost(sd, cid, url, outPath);                                     \
  }                                                                                                  \
  LARK_EXPORT std::int32_t POSTRESUME(SERVERDATA*, std::int32_t cid, char* data, std::int32_t len) { \
    return ::lark::plugin::ResumePost(cid, data, len);                                               \
  }                                                                                                  \
  LARK_EXPORT std::int32_t POSTEND(SERVERDATA* sd, std::int32_t cid, char* outPath) {                \
    return ::lark::plugin::PageEntries<__VA_ARGS__>::PostEnd(sd, cid, outPath);                      \
  }
