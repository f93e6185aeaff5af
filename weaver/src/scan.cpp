// Scanning a line: tags found and resolved, argument texts expanded, values
// inserted into the line and scanned again, characters written under the
// strip rules.
#include <algorithm>
#include <cstring>

#include "platform/library.h"
#include "run.h"
#include "weaver/names.h"

namespace lark::weaver {
namespace {

// The ">" that closes the tag whose "<" is at `start`: every further "<"
// nests one deeper, a ">" at depth 0 closes. -1 when none does.
int FindClose(std::string_view text, std::size_t start) {
  int depth = 0;
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] == '<') {
      ++depth;
    } else if (text[i] == '>') {
      if (depth == 0) return static_cast<int>(i);
      --depth;
    }
  }
  return -1;
}

// A variable's name at `at`: up to the first blank or "=", or the end of
// the tag.
std::size_t NameRunEnd(std::string_view text, std::size_t at, std::size_t tagEnd) {
  std::size_t i = at;
  while (i < tagEnd && text[i] != ' ' && text[i] != '=') ++i;
  return i;
}

}  // namespace

void Run::ScanLine(int pos) {
  while (pos >= 0 && pos < len_) {
    char c = line_[pos];
    if (c == '<' && line_[pos + 1] == '$') {
      pos = HandleTag(pos);
      continue;
    }
    if (!Active()) {
      ++pos;
      continue;
    }
    if (vis_ > 0 && c != '\n') {
      // Something is visible on this output line: every character up to the
      // next tag or line end goes out as it stands, under either strip mode.
      int end = pos + 1;
      while (end < len_ && line_[end] != '\n' && !(line_[end] == '<' && line_[end + 1] == '$')) ++end;
      out_.Write(std::string_view(line_ + pos, static_cast<std::size_t>(end - pos)));
      pos = end;
      continue;
    }
    Emit(c);
    ++pos;
  }
}

int Run::HandleTag(int pos) {
  std::string_view text(line_, static_cast<std::size_t>(len_));
  int close = FindClose(text, static_cast<std::size_t>(pos));
  int lineEnd = (len_ > 0 && line_[len_ - 1] == '\n') ? len_ - 1 : len_;
  Tag tag{pos, 0, close >= 0 ? close : lineEnd, close >= 0 ? close + 1 : lineEnd};
  std::size_t at = static_cast<std::size_t>(pos) + 1;

  if (const Command* cmd = MatchCommand(text.substr(at))) {
    tag.nameEnd = static_cast<int>(at + cmd->name.size());
    return RunCommand(*cmd, tag);
  }
  Resolved r = ResolveValue(text, at, static_cast<std::size_t>(tag.tagEnd));
  if (r.kind == Resolved::None) {
    // Unresolved: the "<" is text and scanning goes on at the "$", so the
    // tag is written as it stands (the server's pass may know it).
    if (Active()) {
      Emit('<');
      ClearNoTemplate();
    }
    return pos + 1;
  }
  if (!Active()) return tag.after;
  std::string_view args = Expand(CopyArgs(text, r.nameEnd, static_cast<std::size_t>(tag.tagEnd)), 1);
  if (r.IsProcedure()) return CallProcedure(*r.var, args, tag);
  return InsertValue(tag.after, Produce(r, args));
}

int Run::RunCommand(const Command& cmd, const Tag& tag) {
  if (cmd.opensBlock && depth_ >= kMaxBlocks) return tag.after;  // ignored: nothing opens
  if (cmd.args == ArgMode::TokenFirst) return RunTokenCommand(cmd, tag);
  std::string_view text(line_, static_cast<std::size_t>(len_));
  std::string_view args =
      CopyArgs(text, static_cast<std::size_t>(tag.nameEnd), static_cast<std::size_t>(tag.tagEnd));
  bool expand =
      cmd.args == ArgMode::WhenActive ? Active() : cmd.args == ArgMode::WhenEnclosing && EnclosingActive();
  if (expand) args = Expand(args, 1);
  return (this->*HandlerFor(cmd.code))(cmd, tag, args);
}

// $if, $ifnot, $while and $switch: a TOKEN after the name, whose value
// decides the block.
int Run::RunTokenCommand(const Command& cmd, const Tag& tag) {
  std::string_view text(line_, static_cast<std::size_t>(len_));
  std::size_t at = static_cast<std::size_t>(tag.nameEnd);
  while (at < static_cast<std::size_t>(tag.tagEnd) && text[at] == ' ') ++at;
  Resolved r = ResolveValue(text, at, static_cast<std::size_t>(tag.tagEnd));
  bool resolved = r.kind != Resolved::None;
  if (!resolved || !Active()) return OpenCondition(cmd, tag, {}, resolved);
  std::string_view args = Expand(CopyArgs(text, r.nameEnd, static_cast<std::size_t>(tag.tagEnd)), 1);
  if (r.IsProcedure()) return CallProcedure(*r.var, args, tag);
  std::size_t n = Produce(r, args);
  return OpenCondition(cmd, tag, std::string_view(value_, n), true);
}

Run::Resolved Run::ResolveValue(std::string_view text, std::size_t at, std::size_t tagEnd) {
  Resolved r;
  if (at >= text.size() || at >= tagEnd) return r;
  std::string_view from = text.substr(at);
  if (tpl_) {
    if (auto m = MatchToken(tpl_->Tokens, tpl_->TokenCount, from)) {
      r.kind = Resolved::Token;
      r.code = m->code;
      r.nameEnd = at + m->length;
      return r;
    }
  }
  std::size_t nameEnd = NameRunEnd(text, at, tagEnd);
  if (weaver::Variable* v = vars_.Find(text.substr(at, nameEnd - at))) {
    r.kind = Resolved::Variable;
    r.var = v;
    r.nameEnd = nameEnd;
    return r;
  }
  if (services_.libraries && text[at] == '$') {
    std::size_t dot = from.find('.');
    std::size_t gt = from.find('>');
    if (dot != std::string_view::npos && (gt == std::string_view::npos || dot < gt)) {
      std::string_view lib = from.substr(1, dot - 1).substr(0, 126);
      if (lib.size() <= kLibNameMax && platform::IsValidLibraryName(lib)) {
        if (auto fn = services_.libraries->Resolve(lib, from.substr(dot + 1))) {
          std::size_t end = at + dot + 1 + fn->consumed;
          if (end <= tagEnd) {
            r.kind = Resolved::Library;
            r.code = fn->code;
            r.lib = lib;
            r.nameEnd = end;
          }
        }
      }
    }
  }
  return r;
}

// The argument text from `from` to the end of the tag, leading blanks
// dropped, cut to its limit, copied aside.
std::string_view Run::CopyArgs(std::string_view text, std::size_t from, std::size_t tagEnd) {
  while (from < tagEnd && text[from] == ' ') ++from;
  std::size_t n = from < tagEnd ? std::min<std::size_t>(tagEnd - from, kArgsMax) : 0;
  std::memcpy(rawArgs_, text.data() + from, n);
  rawArgs_[n] = '\0';
  return {rawArgs_, n};
}

// Value tags in an argument text replaced by their values, innermost
// first, in the work area of `level`. Values are not scanned again here;
// command tags (and procedure calls) stay as their text.
std::string_view Run::Expand(std::string_view src, int level) {
  char* area = areas_[level];
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    std::size_t k = std::min(s.size(), static_cast<std::size_t>(kLineMax) - n);
    if (k > 0) std::memcpy(area + n, s.data(), k);
    n += k;
  };
  std::size_t i = 0;
  while (i < src.size()) {
    if (level > kNestMax || src[i] != '<' || i + 1 >= src.size() || src[i + 1] != '$') {
      put(src.substr(i, 1));
      ++i;
      continue;
    }
    int close = FindClose(src, i);
    std::size_t tagEnd = close >= 0 ? static_cast<std::size_t>(close) : src.size();
    std::size_t after = close >= 0 ? tagEnd + 1 : src.size();
    if (MatchCommand(src.substr(i + 1))) {
      put(src.substr(i, after - i));
      i = after;
      continue;
    }
    Resolved r = ResolveValue(src, i + 1, tagEnd);
    if (r.kind == Resolved::None) {
      if (Active()) ClearNoTemplate();
      put("<");
      ++i;
      continue;
    }
    if (r.IsProcedure()) {
      put(src.substr(i, after - i));
      i = after;
      continue;
    }
    std::size_t from = r.nameEnd;
    while (from < tagEnd && src[from] == ' ') ++from;
    std::string_view inner =
        from < tagEnd ? src.substr(from, std::min<std::size_t>(tagEnd - from, kArgsMax)) : "";
    std::string_view innerArgs = Expand(inner, level + 1);
    put(std::string_view(value_, Produce(r, innerArgs)));
    i = after;
  }
  n = std::min<std::size_t>(n, kArgsMax);
  area[n] = '\0';
  return {area, n};
}

// Calls the producer of a value tag; the value is left in value_. `args`
// is NUL-terminated in a work area of the run.
std::size_t Run::Produce(const Resolved& r, std::string_view args) {
  value_[0] = '\0';
  char* argText = const_cast<char*>(args.data());
  switch (r.kind) {
    case Resolved::Token:
      if (tpl_->Callback) tpl_->Callback(sd_, r.code, argText, extra_, value_);
      break;
    case Resolved::Library:
      services_.libraries->Call(r.lib, r.code, sd_, argText, value_);
      break;
    case Resolved::Variable:
      std::memcpy(value_, r.var->value, static_cast<std::size_t>(r.var->valueLen) + 1);
      break;
    case Resolved::None:
      break;
  }
  value_[kValueMax] = '\0';
  return strnlen(value_, kValueMax);
}

// Puts value_ right after the tag; the line stays within its limit and
// scanning goes on at the value's first character.
int Run::InsertValue(int after, std::size_t valueLen) {
  std::size_t room = static_cast<std::size_t>(kLineMax - after);
  std::size_t v = std::min(valueLen, room);
  std::size_t rest = std::min(static_cast<std::size_t>(len_ - after), room - v);
  std::memmove(line_ + after + v, line_ + after, rest);
  std::memcpy(line_ + after, value_, v);
  int old = len_;
  len_ = after + static_cast<int>(v + rest);
  line_[len_] = '\0';
  growth_ += len_ - old;
  if (valueLen > 0 || !strip_) MarkVisible();
  return after;
}

void Run::MarkVisible() {
  for (; held_ > 0; --held_) out_.Write(' ');
  ++vis_;
}

// One character of an active block, under the strip rules.
void Run::Emit(char c) {
  switch (c) {
    case '\n':
      if (vis_ > 0) {
        out_.Write('\n');
        lastEmptyWrote_ = false;
      } else if (lineEmpty_ && !lastEmptyWrote_) {
        out_.Write('\n');
        lastEmptyWrote_ = true;
      }
      vis_ = 0;
      held_ = 0;
      break;
    case ' ':
    case '\t':
      if (!strip_) {
        out_.Write(c);
        ++vis_;
      } else if (vis_ == 0) {
        ++held_;
      } else {
        out_.Write(c);
      }
      break;
    default:
      MarkVisible();
      out_.Write(c);
      break;
  }
}

void Run::ClearNoTemplate() noexcept {
  if (sd_) SdSetNoTemplate(sd_, 0);
}

}  // namespace lark::weaver
