// Blocks: opening and closing them, the active flag, loops going back,
// procedures called and returning, and the dispatch of every command.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "run.h"
#include "value_compare.h"

namespace lark::weaver {
namespace {

void CopyField(char* dest, std::size_t size, std::string_view text) {
  std::size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// The next blank-separated word of `list` at or after `pos`; `pos` moves
// past it.
std::string_view NextWord(std::string_view list, std::size_t& pos) {
  while (pos < list.size() && list[pos] == ' ') ++pos;
  std::size_t start = pos;
  while (pos < list.size() && list[pos] != ' ') ++pos;
  return list.substr(start, pos - start);
}

// Procedure arguments: split at blanks except inside double quotes; each
// quote toggles quoting and is dropped; empty words are skipped.
std::vector<std::string> SplitArguments(std::string_view args) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : args) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

Run::Handler Run::HandlerFor(int32_t code) noexcept {
  struct Entry {
    int32_t code;
    Handler handler;
  };
  static constexpr Entry kHandlers[] = {
      {kCmdEnd, &Run::CmdEnd},
      {kCmdElse, &Run::CmdElse},
      {kCmdFor, &Run::CmdFor},
      {kCmdDefineBlank, &Run::CmdDefineBlank},
      {kCmdDefine, &Run::CmdDefine},
      {kCmdUndefine, &Run::CmdUndefine},
      {kCmdCase, &Run::CmdCase},
      {kCmdInclude, &Run::CmdInclude},
      {kCmdIncrement, &Run::CmdIncrement},
      {kCmdCaseLe, &Run::CmdCase},
      {kCmdCaseGe, &Run::CmdCase},
      {kCmdCaseLt, &Run::CmdCase},
      {kCmdCaseGt, &Run::CmdCase},
      {kCmdCaseWild, &Run::CmdCase},
      {kCmdRepeat, &Run::CmdRepeat},
      {kCmdEnterCritical, &Run::CmdCritical},
      {kCmdLeaveCritical, &Run::CmdCritical},
      {kCmdCaseExact, &Run::CmdCase},
      {kCmdStripOff, &Run::CmdStrip},
      {kCmdStripOn, &Run::CmdStrip},
      {kCmdRem, &Run::CmdNothing},
      {kCmdProcedure, &Run::CmdProcedure},
  };
  for (const Entry& e : kHandlers)
    if (e.code == code) return e.handler;
  return &Run::CmdNothing;
}

// The next context slot for a block; null when 20 blocks are open or no
// memory could be had (the opener is then ignored). The caller sets the
// active flag; the counter is left as the slot has it.
Context* Run::OpenBlock(int32_t kind, int tagPos, const char* allocTag, bool copyLine) {
  if (depth_ >= kMaxBlocks) return nullptr;
  int slot = depth_ + 1;
  Context*& c = (*ctx_)[slot];
  if (!c) c = AllocContext(allocTag);
  if (!c) return nullptr;
  c->kind = kind;
  c->matched = false;
  c->level = top_;
  c->procLevel = top_;
  c->procFile = 0;
  c->tagPos = tagPos;
  c->growth = growth_;
  c->lineEmpty = lineEmpty_;
  c->lineOffset = levels_[top_].lineOffset;
  c->nextOffset = levels_[top_].reader.Tell();
  if (copyLine) {
    std::memcpy(c->line, line_, static_cast<std::size_t>(len_) + 1);
    c->lineLen = len_;
  }
  depth_ = slot;
  deepest_ = std::max(deepest_, slot);
  return c;
}

void Run::CloseBlock(Context& c) noexcept {
  c.counter = 0;
  --depth_;
}

// $if, $ifnot, $while and $switch.
int Run::OpenCondition(const Command& cmd, const Tag& tag, std::string_view value, bool resolved) {
  bool parent = Active();
  const char* allocTag = "Contexttype(2)";
  Context* c = OpenBlock(cmd.code, tag.pos, allocTag, cmd.code == kCmdWhile);
  if (!c) return tag.after;
  c->counter = 0;
  switch (cmd.code) {
    case kCmdIfNot:
      c->active = parent && (!resolved || value.empty());
      break;
    case kCmdSwitch:
      c->active = false;
      CopyField(c->value, kContextValueMax + 1, parent ? value : std::string_view());
      break;
    default:  // $if, $while
      c->active = parent && !value.empty();
      break;
  }
  return tag.after;
}

int Run::CmdFor(const Command&, const Tag& tag, std::string_view args) {
  bool parent = Active();
  Context* c = OpenBlock(kCmdFor, tag.pos, "Contexttype(3)", true);
  if (!c) return tag.after;
  if (c->counter != 0) {  // going back: the word is already set
    c->active = parent;
    return tag.after;
  }
  std::string_view var = args.substr(0, std::min(args.find(' '), args.size()));
  std::string_view rest = args.substr(var.size());
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  CopyField(c->loopVar, sizeof c->loopVar, var.substr(0, kVarNameMax));
  CopyField(c->value, kContextValueMax + 1, rest);
  std::size_t pos = 0;
  std::string_view first = NextWord(rest, pos);
  c->active = parent && !var.empty() && !first.empty();
  if (c->active) {
    vars_.Define(c->loopVar, first.substr(0, kForWordMax));
    c->counter = static_cast<int32_t>(std::clamp<std::size_t>(pos, 1, std::strlen(c->value)));
  }
  return tag.after;
}

int Run::CmdRepeat(const Command&, const Tag& tag, std::string_view args) {
  bool parent = Active();
  Context* c = OpenBlock(kCmdRepeat, tag.pos, "Contexttype(3)", true);
  if (!c) return tag.after;
  if (c->counter == 0) c->counter = std::max<int32_t>(ParseInt(args), 0);
  c->active = parent && c->counter >= 1;
  return tag.after;
}

int Run::CmdProcedure(const Command&, const Tag& tag, std::string_view args) {
  bool parent = Active();
  Context* c = OpenBlock(kCmdProcedure, tag.pos, "Contexttype(2)", false);
  if (!c) return tag.after;
  c->active = false;
  c->counter = 0;
  if (!parent) return tag.after;
  int64_t body = levels_[top_].lineOffset + tag.after - growth_;
  std::string_view name = ArgName(args);
  if (body > 0 && !name.empty()) {
    if (weaver::Variable* v = vars_.Define(name, levels_[top_].reader.Name())) v->bodyPos = body;
  }
  return tag.after;
}

int Run::CmdElse(const Command&, const Tag& tag, std::string_view) {
  if (depth_ == 0) return tag.after;
  Context& c = *(*ctx_)[depth_];
  bool parent = EnclosingActive();
  c.active = c.kind == kCmdSwitch ? parent && !c.matched : parent && !c.active;
  return tag.after;
}

int Run::CmdCase(const Command& cmd, const Tag& tag, std::string_view args) {
  if (depth_ == 0) return tag.after;
  Context& c = *(*ctx_)[depth_];
  if (c.kind != kCmdSwitch || !EnclosingActive()) return tag.after;
  c.active = CaseHolds(cmd.code, c.value, args);
  if (c.active) c.matched = true;
  return tag.after;
}

int Run::CmdEnd(const Command&, const Tag& tag, std::string_view) {
  if (depth_ == 0) return tag.after;
  Context& c = *(*ctx_)[depth_];
  if (c.kind == kCallBlock && c.active) return ReturnFromCall(c, tag);
  bool loop = c.kind == kCmdWhile || c.kind == kCmdRepeat || c.kind == kCmdFor;
  if (loop && c.active && c.level == top_ && !Stopped()) {
    switch (c.kind) {
      case kCmdWhile:
        return GoBack(c);
      case kCmdRepeat:
        if (--c.counter > 0) return GoBack(c);
        break;
      case kCmdFor: {
        std::string_view list(c.value);
        std::size_t pos = static_cast<std::size_t>(c.counter);
        std::string_view word = NextWord(list, pos);
        if (!word.empty()) {
          vars_.Define(c.loopVar, word.substr(0, kForWordMax));
          c.counter = static_cast<int32_t>(pos);
          return GoBack(c);
        }
        vars_.Define(c.loopVar, "");
        break;
      }
    }
  }
  CloseBlock(c);
  return tag.after;
}

// A loop goes back: the reader moves past the opening line again, the line
// is as it was at the opening tag, and the tag is scanned again with
// nothing visible yet on the output line.
int Run::GoBack(Context& c) {
  --depth_;
  levels_[top_].reader.Seek(c.nextOffset);
  levels_[top_].lineOffset = c.lineOffset;
  RestoreLine(c.line, c.lineLen, c.growth, c.lineEmpty);
  vis_ = 0;
  held_ = 0;
  return c.tagPos;
}

int Run::CallProcedure(const weaver::Variable& proc, std::string_view args, const Tag& tag) {
  if (depth_ >= kMaxBlocks) return tag.after;
  std::string name(proc.name);
  std::string file(proc.Value());
  int64_t body = proc.bodyPos;
  bool same = file == levels_[top_].reader.Name();
  if (same) {
    if (body > levels_[top_].reader.Size()) return tag.after;  // the file changed: dropped
  } else {
    if (top_ + 1 >= kMaxLevels || !OpenLevel(top_ + 1, file)) return tag.after;
    if (!levels_[top_ + 1].reader.Seek(body)) {
      levels_[top_ + 1].reader.Close();
      return tag.after;
    }
  }
  std::vector<std::string> words = SplitArguments(args);
  for (std::size_t i = 0; i < words.size(); ++i) vars_.Define(name + "." + std::to_string(i), words[i]);

  Context* c = OpenBlock(kCallBlock, tag.after, "Execprocedure", true);
  if (!c || (!same && !SaveLineFor(top_ + 1, tag.after))) {
    if (c) --depth_;
    if (!same) levels_[top_ + 1].reader.Close();
    return tag.after;
  }
  c->active = true;
  c->counter = static_cast<int32_t>(words.size());
  CopyField(c->value, kContextValueMax + 1, name);
  c->procFile = same ? 0 : 1;
  c->procLevel = same ? top_ : top_ + 1;
  if (same)
    levels_[top_].reader.Seek(body);
  else
    ++top_;
  return kAbandon;  // reading goes on in the body
}

// The body's $end: the levels the body opened close, the arguments are
// emptied, and the caller's line goes on one past the call tag.
int Run::ReturnFromCall(Context& c, const Tag& tag) {
  std::string name(c.value);
  for (int32_t i = 0; i < c.counter; ++i)
    if (weaver::Variable* v = vars_.Find(name + "." + std::to_string(i))) v->SetValue("");
  if (top_ < c.procLevel) {  // the body's file has ended already
    CloseBlock(c);
    return tag.after;
  }
  CloseLevelsAbove(c.level);
  levels_[top_].reader.Seek(c.nextOffset);
  levels_[top_].lineOffset = c.lineOffset;
  RestoreLine(c.line, c.lineLen, c.growth, c.lineEmpty);
  int resume = c.tagPos;
  CloseBlock(c);
  return resume;
}

}  // namespace lark::weaver
