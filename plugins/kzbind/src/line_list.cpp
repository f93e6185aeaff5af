// Line lists over the engine's message buffer.
#include "kzbind/line_list.h"

#include "line_calls.h"
#include "platform/small_file.h"
#include "short_arg.h"
#include "kzbind/text_lines.h"

namespace lark::kzbind {
namespace {

// Adding stops at the first line that fails, and the lines added before it stay in the list.
bool AddAll(LineList& list, const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (!AddTextLine(list, line)) return false;
  return true;
}

}  // namespace

LineList::~LineList() { FreeLineList(*this); }

const std::vector<std::string>& LineList::Lines() const {
  // The copies are rebuilt only while stale_ is set. Otherwise the cached vector is returned as it
  // stands.
  if (stale_) {
    copies_.clear();
    const int n = Count();
    copies_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) copies_.push_back(detail::FromShort(msg_.lines[i]));
    stale_ = false;
  }
  return copies_;
}

std::string_view LineList::Line(int index) const {
  const std::vector<std::string>& lines = Lines();
  // An index out of range gives an empty view. The view refers to the cached copies, so a rebuild
  // invalidates it.
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return {};
  return lines[static_cast<std::size_t>(index)];
}

// Without bound engine calls, the count is only reset to 0 and nothing is disposed.
void InitLineList(LineList& list) {
  detail::LineEntries calls;
  MsgBuffer* msg = list.FillBuffer();
  if (detail::CurrentLineCalls(calls)) {
    // ClearMsg starts a buffer afresh without freeing what it holds.
    calls.DisposeMsg(msg);
    calls.ClearMsg(msg);
  } else {
    msg->count = 0;
  }
}

void FreeLineList(LineList& list) {
  detail::LineEntries calls;
  MsgBuffer* msg = list.FillBuffer();
  // Nothing is freed while the calls are unbound.
  if (detail::CurrentLineCalls(calls)) calls.DisposeMsg(msg);
}

bool AddTextLine(LineList& list, std::string_view text) {
  detail::LineEntries calls;
  // Text longer than kLineMax, or no bound calls, fails before the buffer is touched.
  if (text.size() > kLineMax || !detail::CurrentLineCalls(calls)) return false;
  MsgBuffer* msg = list.FillBuffer();
  const int before = msg->count;
  calls.AddLine(msg, detail::ShortArg(text).data());
  // The engine call returns nothing that is checked, so a rise in the count is the only sign that
  // the line was added.
  return msg->count > before;
}

bool InsertTextLine(LineList& list, std::string_view text, int position) {
  detail::LineEntries calls;
  if (text.size() > kLineMax || !detail::CurrentLineCalls(calls)) return false;
  MsgBuffer* msg = list.FillBuffer();
  const int before = msg->count;
  calls.InsertLine(msg, detail::ShortArg(text).data(), position);
  return msg->count > before;
}

void DeleteTextLine(LineList& list, int position) {
  detail::LineEntries calls;
  // This does nothing while the calls are unbound.
  if (detail::CurrentLineCalls(calls)) calls.DeleteLine(list.FillBuffer(), position);
}

bool SetLineAddress(LineList& list, std::string_view text) {
  detail::LineEntries calls;
  if (text.size() > kLineMax || !detail::CurrentLineCalls(calls)) return false;
  calls.AddIAddr(list.FillBuffer(), detail::ShortArg(text).data());
  // The result is true once the call is made, since the engine's outcome is not checked.
  return true;
}

bool WrapToLines(LineList& list, std::string_view text, int width) {
  return AddAll(list, WrapTextLines(text, width));
}

bool SplitTextToLines(LineList& list, std::string_view text, int width) {
  return AddAll(list, SplitTextLines(text, width));
}

bool ReadTextFileToLines(LineList& list, const std::string& fileName, int width) {
  if (fileName.empty()) return false;
  // The file is read up to kTextFileMax bytes. An empty name or a failed read gives false.
  std::optional<std::string> text = platform::ReadFileUpTo(fileName, kTextFileMax);
  if (!text) return false;
  return SplitTextToLines(list, *text, width);
}

}  // namespace lark::kzbind
