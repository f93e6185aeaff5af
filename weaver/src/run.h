// One page run: the reader stack, the line buffer, the block contexts, the
// variables and the output state, carried out on the calling thread. The
// record is large (line, argument work areas, value buffer) and lives in a
// counted heap block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "lark/serverdata.h"
#include "lark/template.h"
#include "pluginlib/counted.h"
#include "pluginlib/output_file.h"
#include "variables.h"
#include "weaver/context.h"
#include "weaver/exec.h"
#include "weaver/limits.h"
#include "weaver/template_reader.h"

namespace lark::weaver {

class Run {
 public:
  Run(SERVERDATA* sd, const TemplateType* tpl, void* extra, plugin::OutputFile& out,
      const RunServices& services) noexcept;
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  RunOutcome Execute() noexcept;

 private:
  // Scanning goes on at this position; kAbandon drops the rest of the line.
  static constexpr int kAbandon = -1;

  // The line of a lower level, kept while a higher level runs.
  struct SavedLine {
    char line[kLineBuf];
    int32_t len;
    int32_t growth;
    bool lineEmpty;
    int32_t resume;
  };
  struct Level {
    TemplateReader reader;
    int64_t lineOffset = 0;
    plugin::CountedPtr<SavedLine> saved;  // the level below, as it was when this one opened
  };
  // Where a tag stands in the text being scanned.
  struct Tag {
    int pos;      // the "<"
    int nameEnd;  // just after the command name
    int tagEnd;   // the closing ">", or the end of the text for a tag without one
    int after;    // where scanning goes on after the tag
  };
  // A value tag's resolution.
  struct Resolved {
    enum Kind { None, Token, Library, Variable } kind = None;
    int32_t code = 0;
    std::string_view lib;
    weaver::Variable* var = nullptr;
    std::size_t nameEnd = 0;
    bool IsProcedure() const { return kind == Variable && var->bodyPos > 0; }
  };
  using Handler = int (Run::*)(const Command& cmd, const Tag& tag, std::string_view args);

  // Page run (run.cpp)
  bool TakeContexts() noexcept;
  void Finish() noexcept;
  void LineLoop();
  void EndLevel();
  void CloseLevelsAbove(int level) noexcept;
  bool OpenLevel(int level, std::string_view path);
  FileContent ReadToKeep(std::string_view path, const std::string& key, const std::string& resolved);
  bool SaveLineFor(int level, int resume);
  void RestoreLine(const char* line, int32_t len, int32_t growth, bool lineEmpty);
  std::optional<std::string> ResolvePath(std::string_view path);
  std::string_view TempDir() const;  // the connection's temp folder, whose files a page may read
  bool Stopped();

  // Scanning (scan.cpp)
  void ScanLine(int pos);
  int HandleTag(int pos);
  int RunCommand(const Command& cmd, const Tag& tag);
  int RunTokenCommand(const Command& cmd, const Tag& tag);
  Resolved ResolveValue(std::string_view text, std::size_t at, std::size_t tagEnd);
  std::string_view Expand(std::string_view src, int level);
  std::size_t Produce(const Resolved& r, std::string_view args);
  int InsertValue(int after, std::size_t valueLen);
  std::string_view CopyArgs(std::string_view text, std::size_t from, std::size_t tagEnd);
  void Emit(char c);
  void MarkVisible();
  bool Active() const noexcept { return (*ctx_)[depth_]->active; }
  bool EnclosingActive() const noexcept { return depth_ == 0 || (*ctx_)[depth_ - 1]->active; }
  void ClearNoTemplate() noexcept;

  // Commands (blocks.cpp: blocks, loops and procedures; commands_run.cpp: the rest)
  static Handler HandlerFor(int32_t code) noexcept;
  Context* OpenBlock(int32_t kind, int tagPos, const char* allocTag, bool copyLine);
  int OpenCondition(const Command& cmd, const Tag& tag, std::string_view value, bool resolved);
  int CmdEnd(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdElse(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdFor(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdRepeat(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdProcedure(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdCase(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdInclude(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdDefine(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdDefineBlank(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdUndefine(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdIncrement(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdCritical(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdStrip(const Command& cmd, const Tag& tag, std::string_view args);
  int CmdNothing(const Command& cmd, const Tag& tag, std::string_view args);
  int CallProcedure(const weaver::Variable& proc, std::string_view args, const Tag& tag);
  int ReturnFromCall(Context& c, const Tag& tag);
  int GoBack(Context& c);
  void CloseBlock(Context& c) noexcept;

  // Inputs
  SERVERDATA* sd_;
  const TemplateType* tpl_;
  void* extra_;
  plugin::OutputFile& out_;
  const RunServices& services_;

  // Files: levels_[0] is the template; top_ the level being read.
  Level levels_[kMaxLevels];
  int top_ = -1;
  std::vector<std::pair<std::string, FileContent>> files_;  // files this run has read

  // The line being scanned
  char line_[kLineBuf + 1];
  int len_ = 0;
  int growth_ = 0;
  bool lineEmpty_ = false;

  // Blocks
  ContextArray* ctx_ = nullptr;
  ContextArray private_{};
  bool cached_ = false;
  int depth_ = 0;
  int deepest_ = 0;

  // Output state
  bool strip_ = true;
  int held_ = 0;
  int vis_ = 0;
  bool lastEmptyWrote_ = false;
  bool capped_ = false;
  int lockHolds_ = 0;

  Variables vars_;

  // Work areas: argument expansion per nesting level, raw arguments, and
  // the producers' output.
  char areas_[kNestMax + 2][kLineBuf];
  char rawArgs_[kArgsMax + 1];
  char value_[kValueBuf + 1];
};

}  // namespace lark::weaver
