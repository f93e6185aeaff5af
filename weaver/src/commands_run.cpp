// The commands that neither open nor close blocks: includes, variables,
// the template lock, strip mode and comments.
#include <cstring>
#include <string>

#include "pluginlib/log.h"
#include "run.h"
#include "value_compare.h"
#include "weaver/template_lock.h"

namespace lark::weaver {
// $f: the file's lines run in place of the rest of the line; the line goes
// on after the tag when the file ends. A file that cannot be opened leaves
// the tag as text; with ten includes open nothing happens.
int Run::CmdInclude(const Command&, const Tag& tag, std::string_view args) {
  if (!Active() || top_ + 1 >= kMaxLevels) return tag.after;
  std::string path(
      tpl_ ? std::string_view(tpl_->IncludePrefix, strnlen(tpl_->IncludePrefix, sizeof tpl_->IncludePrefix))
           : std::string_view());
  path += args;
  bool opened = false;
  if (path.size() > static_cast<std::size_t>(kIncludePathMax)) {
    plugin::LogLine("include refused (path longer than " + std::to_string(kIncludePathMax) +
                    " characters): " + path.substr(0, 200));
  } else {
    opened = OpenLevel(top_ + 1, path);
  }
  if (!opened) {
    Emit('<');
    return tag.pos + 1;
  }
  Level& next = levels_[top_ + 1];
  if (!SaveLineFor(top_ + 1, tag.after)) {
    next.reader.Close();
    return tag.after;
  }
  int64_t offset = next.reader.Tell();
  if (!next.reader.ReadLine(line_, kReadMax)) {  // no line: closed again, nothing written
    next.reader.Close();
    return tag.after;
  }
  ++top_;
  next.lineOffset = offset;
  len_ = static_cast<int>(std::strlen(line_));
  growth_ = 0;
  lineEmpty_ = len_ == 1 && line_[0] == '\n';
  vis_ = 0;
  return 0;
}

// $define $NAME value: the name ends at the first blank or "="; that one
// character is passed over and leading blanks dropped; "" is stored as "1".
int Run::CmdDefine(const Command&, const Tag& tag, std::string_view args) {
  if (!Active()) return tag.after;
  std::string_view name = ArgName(args);
  std::string_view value = args.substr(name.size());
  if (!value.empty()) value.remove_prefix(1);
  value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
  vars_.Define(name, value.empty() ? std::string_view("1") : value);
  return tag.after;
}

int Run::CmdDefineBlank(const Command&, const Tag& tag, std::string_view args) {
  if (Active()) vars_.Define(ArgName(args), "");
  return tag.after;
}

int Run::CmdUndefine(const Command&, const Tag& tag, std::string_view args) {
  if (!Active()) return tag.after;
  if (weaver::Variable* v = vars_.Find(ArgName(args))) v->SetValue("");
  return tag.after;
}

int Run::CmdIncrement(const Command&, const Tag& tag, std::string_view args) {
  if (!Active()) return tag.after;
  std::string_view name = ArgName(args);
  std::string_view amount = args.substr(name.size());
  weaver::Variable* v = vars_.Find(name);
  if (!v) return tag.after;
  uint32_t sum = static_cast<uint32_t>(ParseInt(v->Value())) + static_cast<uint32_t>(ParseInt(amount));
  v->SetValue(std::to_string(static_cast<int32_t>(sum)));
  return tag.after;
}

// Both act also inside an inactive block.
int Run::CmdCritical(const Command& cmd, const Tag& tag, std::string_view) {
  if (cmd.code == kCmdEnterCritical) {
    EnterTemplateLock();
    ++lockHolds_;
  } else if (lockHolds_ > 0) {
    LeaveTemplateLock();
    --lockHolds_;
  }
  return tag.after;
}

int Run::CmdStrip(const Command& cmd, const Tag& tag, std::string_view) {
  strip_ = cmd.code == kCmdStripOn;
  return tag.after;
}

int Run::CmdNothing(const Command&, const Tag& tag, std::string_view) { return tag.after; }

}  // namespace lark::weaver
