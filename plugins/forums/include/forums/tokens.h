// The board's 43 page tokens and their callback (MSGDISPATCH).
//
// Every value taken from the data set or the request is HTML-escaped before
// the token adds its own markup (links and anchors stay markup). The value
// is cut at 4095 characters; with "translate" among the arguments it is
// turned from DOS to ANSI characters; then every "<$" becomes "&lt;$".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "forums/page_context.h"
#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::forums {

enum MsgToken : int32_t {
  kTokText = 1,
  kTokTo = 2,
  kTokFrom = 3,
  kTokSubj = 4,
  kTokDay = 5,
  kTokDate = 6,
  kTokTime = 7,
  kTokMsg = 8,
  kTokNext = 9,
  kTokPrev = 10,
  kTokNum = 11,
  kTokTotal = 12,
  kTokTitle = 13,
  kTokName = 14,
  kTokList = 15,
  kTokLast = 17,
  kTokOrig = 18,
  kTokReplies = 19,
  kTokThreadNext = 20,
  kTokThreadPrev = 21,
  kTokKey = 22,
  kTokTop = 23,
  kTokForm = 24,
  kTokLine = 25,
  kTokThreads = 26,
  kTokUid = 27,
  kTokIsFirst = 28,
  kTokIsLast = 29,
  kTokIsReply = 30,
  kTokFromName = 31,
  kTokToName = 32,
  kTokAnonymous = 33,
  kTokIsOwner = 34,
  kTokIsAdmin = 35,
  kTokEmail = 36,
  kTokNew = 37,
  kTokNewTotal = 38,
  kTokNewMsg = 39,
  kTokCanPost = 40,
  kTokReplyCount = 41,
  kTokResetText = 42,
  kTokFirst = 43,
  kTokFile = 44,
};

inline constexpr int32_t kTokenCount = 43;
// Characters of a value before the "<$" escape.
inline constexpr std::size_t kMaxTokenValue = 4095;

// The token table: the 43 tokens and a closing empty entry.
TokenEntry* MsgTokenTable() noexcept;

// The value of token `code` for the page, as the callback writes it.
std::string TokenValue(MsgPageContext& ctx, SERVERDATA* sd, int32_t code, std::string_view args);

// The token callback: writes TokenValue into out (at least
// kMaxTokenValue + 1 bytes); answers 1.
int32_t MsgDispatch(SERVERDATA* sd, int32_t code, char* args, void* context, char* out);

}  // namespace lark::forums
