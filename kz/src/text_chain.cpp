// Writing, reading, searching and freeing text chains.
#include "kz/text_chain.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>

#include "kz/area_format.h"
#include "kz/engine_lock.h"
#include "kz/io_state.h"
#include "kz/le_view.h"
#include "kz/line_packing.h"
#include "kz/msg_buffer.h"

namespace lark::kz {
namespace {

constexpr char kCR = '\r';
// One byte short of a full piece, so the address plus its CR fills at most the first record.
constexpr std::size_t kAddressMax = textblock::kPieceMax - 1;

using TextRecord = std::array<uint8_t, kTextRecordSize>;

// The length byte is clamped to kPieceMax, so a damaged length (such as 255) cannot read past the
// piece area. The text starts right after the length byte.
std::string_view PieceOf(const TextRecord& rec) {
  std::size_t len = std::min<std::size_t>(rec[textblock::kPiece], textblock::kPieceMax);
  return {reinterpret_cast<const char*>(rec.data() + textblock::kPiece + 1), len};
}

// Reads the little-endian link to the next record; WalkLines ends the chain on 0 or on any number
// outside the file.
int32_t NextOf(const TextRecord& rec) {
  return static_cast<int32_t>(LoadLe32(rec.data() + textblock::kNext));
}

// Walks the chain from `first`, handing each completed (still packed) line
// to `onLine` until it answers false. Bounded as the header says.
void WalkLines(RecordFile& f, int32_t first, const std::function<bool()>& more,
               const std::function<bool(std::string_view)>& onLine) {
  // Any I/O error that occurs during the walk ends it, since the count is compared against this
  // snapshot on every step.
  const int32_t start = IoErrorCount();
  std::unordered_set<int32_t> visited;
  std::string carry;
  TextRecord rec;
  for (int32_t r = first; f.Contains(r) && IoErrorCount() == start && more();) {
    // A record seen before means the chain loops. The walk stops there, and the unfinished carry
    // is never delivered.
    if (!visited.insert(r).second) return;
    if (!f.Read(r, rec)) return;
    // Lines end at CR. Characters past kMaxLineLength are dropped, but the line still ends at its
    // CR. Text after the last CR is never handed on.
    for (char c : PieceOf(rec)) {
      if (c == kCR) {
        if (!onLine(carry)) return;
        carry.clear();
      } else if (carry.size() < kMaxLineLength) {
        carry += c;
      }
    }
    r = NextOf(rec);
  }
}

// Drops the line silently when the buffer is full or the allocation fails. The capacity asked for
// is at least 78 plus one, even for shorter lines.
void AppendReadLine(KzMsgBuffer& msg, std::string_view line) {
  uint16_t n = std::min<uint16_t>(msg.count, KZ_MSG_MAX_LINES);
  if (n >= KZ_MSG_MAX_LINES) return;
  uint8_t* p = NewShortString(line, std::max<std::size_t>(78, line.size()) + 1);
  if (!p) return;
  msg.lines[n] = p;
  msg.count = static_cast<uint16_t>(n + 1);
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// Returns the first record of the new chain, or 0 both for an empty message and for failure. Text
// is packed into pieces, and each full piece goes to a newly allocated record. That record is
// written only when the next one is allocated, so its link is known and each record is written
// once. Every record starts with a reference count of 1.
int32_t WriteTextChain(RecordFile& f, const KzMsgBuffer& msg, bool pack) {
  RequireEngineLock("WriteTextChain");
  std::string_view address = ShortStringText(msg.address);
  const uint16_t lines = std::min<uint16_t>(msg.count, KZ_MSG_MAX_LINES);
  if (address.empty() && lines == 0) return 0;
  HoldGuard hold(f, 25);
  if (!hold) return 0;
  const int32_t start = IoErrorCount();

  int32_t head = 0;
  int32_t pending = 0;  // the last record allocated, written once its successor is known
  TextRecord pendingBytes{};
  std::string text;
  bool failed = false;
  auto writePending = [&](int32_t next) {
    if (pending == 0) return;
    StoreLe32(pendingBytes.data() + textblock::kNext, static_cast<uint32_t>(next));
    if (!f.Write(pending, pendingBytes)) failed = true;
  };
  // On allocation failure the buffered text is dropped and the write is marked failed. Later
  // pieces still link on from the last pending record.
  auto flush = [&] {
    int32_t r = f.Allocate();
    if (r == 0) {
      text.clear();
      failed = true;
      return;
    }
    writePending(r);
    if (head == 0) head = r;
    pending = r;
    // Zeroing first leaves the unused piece bytes and the link at zero until writePending sets the
    // link.
    pendingBytes.fill(0);
    pendingBytes[textblock::kRefCount] = 1;
    pendingBytes[textblock::kPiece] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), pendingBytes.begin() + textblock::kPiece + 1);
    text.clear();
  };
  // Flushes exactly when the piece is full, so no record holds more than kPieceMax bytes. A
  // partial last piece is flushed after the loop.
  auto append = [&](char c) {
    text += c;
    if (text.size() == textblock::kPieceMax) flush();
  };

  if (!address.empty()) {
    for (char c : address.substr(0, kAddressMax)) append(c);
    append(kCR);
  }
  for (uint16_t i = 0; i < lines && IoErrorCount() == start; ++i) {
    std::string_view line = ShortStringText(msg.lines[i]);
    std::string stored = pack ? PackLine(line) : std::string(line);
    for (char c : stored) append(c);
    append(kCR);
  }
  if (!text.empty()) flush();
  // The last record gets link 0, which ends the chain.
  writePending(0);
  // All or nothing: a text that could not be written whole (a full disk, a
  // failed record) is freed again rather than stored cut.
  if (failed || IoErrorCount() != start) {
    if (head != 0) FreeTextChain(f, head);
    return 0;
  }
  return head;
}

// Appends lines until the buffer holds KZ_MSG_MAX_LINES. skipFirst drops the first line of the
// chain (where WriteTextChain puts a non-empty address).
void ReadTextChain(RecordFile& f, int32_t first, KzMsgBuffer& msg, bool skipFirst) {
  RequireEngineLock("ReadTextChain");
  bool firstLine = true;
  WalkLines(
      f, first, [&] { return msg.count < KZ_MSG_MAX_LINES; },
      [&](std::string_view raw) {
        bool skip = firstLine && skipFirst;
        firstLine = false;
        if (skip) return true;
        std::string line = UnpackLine(raw);
        // A placeholder line is still unpacked and still uses up the first-line skip, but it is
        // not stored.
        if (line != kPlaceholderLine) AppendReadLine(msg, line);
        return msg.count < KZ_MSG_MAX_LINES;
      });
}

// Only the line is upper-cased, not the pattern, so a pattern with lower-case letters can only
// match non-letters. Every line is searched, including an address line, and the walk stops at the
// first hit.
bool SearchTextChain(RecordFile& f, int32_t first, std::string_view pattern) {
  RequireEngineLock("SearchTextChain");
  if (pattern.empty()) return false;
  bool found = false;
  WalkLines(
      f, first, [] { return true; },
      [&](std::string_view raw) {
        found = UpperAscii(UnpackLine(raw)).find(pattern) != std::string::npos;
        return !found;
      });
  return found;
}

// Reads only the first record, so a first line longer than the piece is cut at the piece end; with
// no CR the whole piece is taken.
std::string FirstTextLine(RecordFile& f, int32_t first) {
  RequireEngineLock("FirstTextLine");
  if (first < 1 || first > f.RecordCount()) return {};
  TextRecord rec;
  if (!f.Read(first, rec)) return {};
  std::string_view piece = PieceOf(rec);
  return UnpackLine(piece.substr(0, piece.find(kCR)));
}

// Frees each record whose count is below 2. A shared record has its count lowered instead, and the
// walk still goes on to its successors. Returns false if any record was shared, or if the walk met
// a loop, a free or unreadable record, the step limit, or an I/O error.
bool FreeTextChain(RecordFile& f, int32_t first) {
  RequireEngineLock("FreeTextChain");
  HoldGuard hold(f, 15);
  if (!hold) return false;
  const int32_t count = f.RecordCount();
  const int32_t start = IoErrorCount();
  std::unordered_set<int32_t> visited;
  bool all = true;
  TextRecord rec;
  int32_t r = first;
  int32_t walked = 0;
  // A link outside 1..count, including 0, ends the walk without counting as a failure.
  for (; r >= 1 && r <= count; ++walked) {
    if (walked >= kFreeChainLimit || IoErrorCount() != start || !visited.insert(r).second ||
        !f.Read(r, rec) || rec[textblock::kRefCount] == kFreeMark) {
      all = false;
      break;
    }
    // The link is taken from the copy already read, before Free touches the record.
    int32_t next = NextOf(rec);
    if (rec[textblock::kRefCount] < 2) {
      f.Free(r);
    } else {
      --rec[textblock::kRefCount];
      // The write result is not checked here; a failed write still shows through the I/O error
      // count at the end.
      f.Write(r, rec);
      all = false;
    }
    r = next;
  }
  return all && IoErrorCount() == start;
}

}  // namespace lark::kz
