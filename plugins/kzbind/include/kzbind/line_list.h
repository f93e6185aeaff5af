// The plug-in's side of the engine's message lines: a MsgBuffer that the
// engine fills and frees, and the plug-in's own copies of its lines, made
// when they are first read (a line holding a NUL byte keeps its length).
// The engine's buffer is never changed by reading it.
//
// Lines are added through the engine's process-wide line calls, which are
// there while a session holds the library; without them nothing is added.
// Every adding operation answers whether the line went in: the engine adds
// nothing to a buffer of KZ_MSG_MAX_LINES lines, and a line over 255
// characters is refused, never cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kz_api.h"

namespace lark::kzbind {

inline constexpr std::size_t kLineMax = 255;
// Largest text file ReadTextFileToLines reads.
inline constexpr std::size_t kTextFileMax = 100000;

class LineList {
 public:
  LineList() = default;
  ~LineList();
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;

  int Count() const noexcept { return msg_.count <= KZ_MSG_MAX_LINES ? msg_.count : KZ_MSG_MAX_LINES; }
  // The lines, in order.
  const std::vector<std::string>& Lines() const;
  // Line `index` (0-based); empty outside the list.
  std::string_view Line(int index) const;

  // The engine's buffer: for calls that read it, and for calls that fill
  // it (their lines are copied at the next read).
  const MsgBuffer* Buffer() const noexcept { return &msg_; }
  MsgBuffer* FillBuffer() noexcept {
    stale_ = true;
    return &msg_;
  }

 private:
  MsgBuffer msg_{};
  mutable std::vector<std::string> copies_;
  mutable bool stale_ = true;
};

// Empties the list: its lines go back to the engine (DisposeMsg, then
// ClearMsg, when the line calls are bound).
void InitLineList(LineList& list);
// Gives the lines back to the engine (DisposeMsg when bound).
void FreeLineList(LineList& list);
// Appends a line.
bool AddTextLine(LineList& list, std::string_view text);
// Inserts a line before 1-based `position`.
bool InsertTextLine(LineList& list, std::string_view text, int position);
// Removes the line at 1-based `position`.
void DeleteTextLine(LineList& list, int position);
// Sets the message's Internet address.
bool SetLineAddress(LineList& list, std::string_view text);

// Word-wraps `text` into lines of at most `width` characters (WrapTextLines
// of text_lines.h); true when every line went in.
bool WrapToLines(LineList& list, std::string_view text, int width);
// Splits at line ends, each piece wrapped (SplitTextLines); true when
// every line went in.
bool SplitTextToLines(LineList& list, std::string_view text, int width);
// Reads a text file of at most kTextFileMax bytes whole and splits it;
// false, with nothing added, for an empty name, a file that cannot be read
// or a longer file, and false when a line did not go in.
bool ReadTextFileToLines(LineList& list, const std::string& fileName, int width);

}  // namespace lark::kzbind
