// A page run: contexts taken and given back, the template opened, lines
// read level by level, and the page end.
#include "run.h"

#include <cstring>

#include "platform/paths.h"
#include "pluginlib/log.h"
#include "weaver/template_lock.h"

namespace lark::weaver {
namespace {

// Files a run keeps in memory for re-reads (includes in loops, procedure
// bodies in other files).
constexpr std::size_t kFileCacheEntries = 32;

std::string_view Field(const char* text, std::size_t size) { return {text, strnlen(text, size)}; }

}  // namespace

Run::Run(SERVERDATA* sd, const TemplateType* tpl, void* extra, plugin::OutputFile& out,
         const RunServices& services) noexcept
    : sd_(sd), tpl_(tpl), extra_(extra), out_(out), services_(services) {
  line_[0] = '\0';
}

Run::~Run() = default;

RunOutcome RunTemplate(SERVERDATA* sd, const TemplateType* tpl, void* extra, plugin::OutputFile& out,
                       const RunServices& services) {
  if (sd) SdSetNoTemplate(sd, 1);
  if (!out.IsValid()) return RunOutcome::NoOutput;
  auto run = plugin::MakeCounted<Run>("Execrun", sd, tpl, extra, out, services);
  if (!run) return RunOutcome::NoMemory;
  return run->Execute();
}

int32_t ExecTemplate(SERVERDATA* sd, const TemplateType* tpl, void* extra, const char* outPath,
                     const RunServices& services) {
  if (sd) SdSetNoTemplate(sd, 1);
  plugin::OutputFile out(outPath);
  if (!out.IsValid()) return 0;
  return RunTemplate(sd, tpl, extra, out, services) == RunOutcome::Done ? 1 : 0;
}

RunOutcome Run::Execute() noexcept {
  if (!TakeContexts()) return RunOutcome::NoMemory;
  RunOutcome outcome = RunOutcome::NoTemplate;
  std::string_view path = tpl_ ? Field(tpl_->Path, sizeof tpl_->Path) : std::string_view();
  if (OpenLevel(0, path)) {
    top_ = 0;
    outcome = RunOutcome::Done;
    LineLoop();
  }
  Finish();
  return outcome;
}

bool Run::TakeContexts() noexcept {
  int32_t cid = sd_ ? sd_->Cid : 0;
  ContextArray* cachedArray = services_.contexts ? services_.contexts->Take(cid) : nullptr;
  cached_ = cachedArray != nullptr;
  ctx_ = cached_ ? cachedArray : &private_;
  Context*& page = (*ctx_)[0];
  if (!page) page = AllocContext("Contexttype(1)");
  if (!page) {
    if (cached_) services_.contexts->Give(cid, ctx_, 0);
    cached_ = false;
    ctx_ = nullptr;
    return false;
  }
  page->kind = 0;
  page->active = true;
  page->counter = 0;
  page->value[0] = '\0';
  page->line[0] = '\0';
  page->lineLen = 0;
  return true;
}

void Run::Finish() noexcept {
  for (; lockHolds_ > 0; --lockHolds_) LeaveTemplateLock();
  int32_t cid = sd_ ? sd_->Cid : 0;
  if (cached_) {
    if (services_.libraries) services_.libraries->PageDone(cid);
    for (int i = 0; i <= deepest_; ++i)
      if ((*ctx_)[i]) (*ctx_)[i]->counter = 0;
    services_.contexts->Give(cid, ctx_, deepest_);
  } else {
    for (Context*& c : private_) {
      FreeContext(c);
      c = nullptr;
    }
  }
  ctx_ = nullptr;
  CloseLevelsAbove(-1);
  files_.clear();
  vars_.Clear();
  out_.Flush();
}

void Run::LineLoop() {
  while (top_ >= 0) {
    if (Stopped()) {
      CloseLevelsAbove(-1);
      break;
    }
    Level& level = levels_[top_];
    int64_t offset = level.reader.Tell();
    if (level.reader.ReadLine(line_, kReadMax)) {
      level.lineOffset = offset;
      len_ = static_cast<int>(std::strlen(line_));
      growth_ = 0;
      lineEmpty_ = len_ == 1 && line_[0] == '\n';
      ScanLine(0);
    } else {
      EndLevel();
    }
  }
}

// The top level's file has ended: the level below goes on with its kept
// line, right after the tag that opened this one.
void Run::EndLevel() {
  Level& ended = levels_[top_];
  ended.reader.Close();
  --top_;
  if (top_ < 0 || !ended.saved || Stopped()) return;
  const SavedLine& s = *ended.saved;
  RestoreLine(s.line, s.len, s.growth, s.lineEmpty);
  ScanLine(s.resume);
}

void Run::CloseLevelsAbove(int level) noexcept {
  for (; top_ > level; --top_) levels_[top_].reader.Close();
  if (level < 0) top_ = -1;
}

// Opens `path` (confined to the page's folders) as the reader of `level`.
bool Run::OpenLevel(int level, std::string_view path) {
  const bool beneath = services_.roots && services_.folders && !path.empty();
  std::string key;
  if (beneath && services_.templates) {
    key = std::to_string(services_.foldersSerial);
    key += '\n';
    key += TempDir();
    key += '\n';
    key += path;
    if (std::optional<TemplateCache::Kept> kept = services_.templates->Find(key))
      return levels_[level].reader.Open(std::move(kept->path), std::move(kept->content));
  }
  platform::OpenedFile opened;
  std::optional<std::string> resolved;
  if (beneath) {
    if (services_.folders->Open(path, TempDir(), *services_.roots, &opened)) resolved = std::move(opened.path);
  } else {
    resolved = ResolvePath(path);
  }
  if (!resolved) return false;
  FileContent content;
  for (const auto& [name, text] : files_)
    if (name == *resolved) content = text;
  if (!content) {
    if (!key.empty()) content = ReadToKeep(path, key, *resolved);
    if (!content) content = opened.fd ? ReadTemplateFile(opened.fd.get(), opened.st) : LoadTemplateFile(*resolved);
    if (!content) return false;
    if (files_.size() < kFileCacheEntries) files_.emplace_back(*resolved, content);
  }
  return levels_[level].reader.Open(*resolved, std::move(content));
}

// The watch stands before the file is read that is kept: it is opened
// again for that, and kept only when it resolves as it did. Files in the
// connection's temp folder (plug-in pages, $RUN output) are written anew
// for each request and never kept.
FileContent Run::ReadToKeep(std::string_view path, const std::string& key, const std::string& resolved) {
  if (!TempDir().empty()) {
    std::optional<std::string> temp = services_.roots->RealRoot(TempDir());
    if (!temp || platform::IsInside(*temp, resolved)) return nullptr;
  }
  const std::optional<uint64_t> generation = services_.templates->Watch(resolved);
  if (!generation) return nullptr;
  platform::OpenedFile again;
  if (!services_.folders->Open(path, TempDir(), *services_.roots, &again) || again.path != resolved) return nullptr;
  FileContent content = ReadTemplateFile(again.fd.get(), again.st);
  if (content) services_.templates->Keep(key, {resolved, content}, *generation);
  return content;
}

// Keeps the current line in `level`'s record, to go on at `resume` when
// that level ends.
bool Run::SaveLineFor(int level, int resume) {
  plugin::CountedPtr<SavedLine>& saved = levels_[level].saved;
  if (!saved) saved = plugin::MakeCounted<SavedLine>("Includefile");
  if (!saved) return false;
  std::memcpy(saved->line, line_, static_cast<std::size_t>(len_) + 1);
  saved->len = len_;
  saved->growth = growth_;
  saved->lineEmpty = lineEmpty_;
  saved->resume = resume;
  return true;
}

void Run::RestoreLine(const char* line, int32_t len, int32_t growth, bool lineEmpty) {
  std::memcpy(line_, line, static_cast<std::size_t>(len));
  line_[len] = '\0';
  len_ = len;
  growth_ = growth;
  lineEmpty_ = lineEmpty;
}

std::string_view Run::TempDir() const {
  return sd_ && sd_->TempDir ? Field(sd_->TempDir, LARK_PATH_BUF) : std::string_view();
}

std::optional<std::string> Run::ResolvePath(std::string_view path) {
  if (!services_.folders || path.empty()) return std::nullopt;
  return services_.folders->Resolve(path, TempDir());
}

// The connection's abort flag, or this run's output passing its cap.
bool Run::Stopped() {
  if (sd_ && SdAbort(sd_)) return true;
  if (!capped_ && out_.BytesAccepted() > kOutputCap) {
    capped_ = true;
    std::string_view path = tpl_ ? Field(tpl_->Path, sizeof tpl_->Path) : std::string_view();
    plugin::LogLine("page run ended: its output passed 64 MiB (template " + std::string(path) + ")");
  }
  return capped_;
}

}  // namespace lark::weaver
