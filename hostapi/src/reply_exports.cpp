// Reply control: the header lines added to a connection's next reply, the
// delete-after-send and DirectReturn flags, and the reply's status and MIME
// key.
#include "added_lines.h"
#include "attachment.h"
#include "lark/hostapi.h"
#include "reply_control.h"

namespace lark::hostapi {

// Check answers the connection's CheckSlot code; the status reaches the server view only when that
// code is kDone, and the caller gets the code either way.
uint8_t SetReplyStatus(int32_t cid, int32_t status) noexcept {
  Hold h;
  uint8_t code = h.Check(cid);
  if (code == kDone) h.view()->SetReplyStatus(cid, status);
  return code;
}

uint8_t SetReplyMimeExt(int32_t cid, std::string_view key) noexcept {
  Hold h;
  uint8_t code = h.Check(cid);
  // The key is cut to its first 12 characters before the view sees it, so "ABCDEFGHIJKLMN" arrives
  // as "ABCDEFGHIJKL".
  if (code == kDone) h.view()->SetReplyMimeExt(cid, key.substr(0, 12));
  return code;
}

}  // namespace lark::hostapi

using namespace lark::hostapi;

uint8_t AddHeaderLine(const char* line, int32_t cid) {
  try {
    Hold h;
    uint8_t code = h.Check(cid);
    // A null line adds nothing but still answers the check's code; storing the line may allocate,
    // and any exception becomes kEmpty.
    if (code == kDone && line) TheAddedLines().Add(cid, line);
    return code;
  } catch (...) {
    return kEmpty;
  }
}

uint8_t ClearHeaderLines(int32_t cid) {
  Hold h;
  uint8_t code = h.Check(cid);
  if (code == kDone) TheAddedLines().Clear(cid);
  return code;
}

uint8_t GetAddedLinesCnt(int32_t* count, int32_t cid) {
  Hold h;
  uint8_t code = h.Check(cid);
  if (count) *count = code == kDone ? TheAddedLines().Count(cid) : 0;
  return code;
}

uint8_t GetAddedLine(char* dest, int32_t line, int32_t cid) {
  try {
    Hold h;
    // dest is emptied before the check, so every failing path leaves an empty text; a line index
    // outside the connection's list answers kEmpty.
    CopyText(dest, "", 0);
    uint8_t code = h.Check(cid);
    if (code != kDone) return code;
    CString text;
    if (!TheAddedLines().Get(cid, line, text)) return kEmpty;
    CopyText(dest, {text.data(), text.size()}, HOSTAPI_TEXT_BUF - 1);
    return kDone;
  } catch (...) {
    CopyText(dest, "", 0);
    return kEmpty;
  }
}

uint8_t KillSent(int32_t cid) {
  Hold h;
  uint8_t code = h.Check(cid);
  // Delete-after-send is also set when the slot answers kNotConnected, unlike the other flags,
  // which need kDone.
  if (code == kDone || code == kNotConnected) h.view()->SetDeleteAfterSend(cid);
  return code;
}

uint8_t DirectReturn(int32_t cid) {
  Hold h;
  uint8_t code = h.Check(cid);
  if (code == kDone) h.view()->SetDirectReturn(cid);
  return code;
}
