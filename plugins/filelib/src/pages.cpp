// The list pages, the memory text and the command dispatch of a request.
#include "filelib/pages.h"

#include <algorithm>

#include "filelib/commands.h"
#include "filelib/list_walk.h"
#include "filelib/tokens.h"
#include "filelib/upload.h"
#include "kzbind/engine_calls.h"
#include "kzbind/session_pool.h"
#include "kzbind/template_name.h"
#include "kzbind/url_command.h"
#include "pluginlib/counted.h"
#include "pluginlib/output_file.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/template_fill.h"

namespace lark::filelib {
namespace {

// Templates are looked up under this folder, with ".htm" appended.
constexpr std::string_view kTemplateFolder = "filelib/";
// The LIBRARIES form field is cut to this many characters before its words are parsed.
constexpr std::size_t kLibrariesMax = 254;

// The template name: the form's FORM when it is not empty, else the
// path's, cut and checked as the file library's names are.
std::string ChosenTemplate(const FileRequest& r, std::string_view fromPath, std::string_view fallback) {
  const std::string fromForm = r.Field("FORM");
  return kzbind::LibraryTemplateName(fromForm.empty() ? fromPath : std::string_view(fromForm), fallback);
}

int32_t FormNumber(const FileRequest& r, std::string_view name) { return kzbind::ParamNumber(r.Field(name)); }

int32_t NotNegative(int32_t n) { return std::max<int32_t>(n, 0); }

}  // namespace

// Without a posted form every field reads as empty.
std::string FileRequest::Field(std::string_view name) const { return form ? form->FieldValue(name) : ""; }

int32_t RunFileTemplate(const FileRequest& r, FilePageContext& c) {
  TemplateType tpl{};
  const std::string path = std::string(kTemplateFolder) + c.templateName + ".htm";
  // A missing makeFile service or a template that fails to load answers 404, and so does a failed
  // render.
  if (!r.services.makeFile || !plugin::FillTemplateType(&tpl, FileDispatch, path, kFileTokenCount, FileTokenTable()))
    return 404;
  // The context goes to makeFile together with the template and the output path; a nonzero return
  // gives 200.
  return r.services.makeFile(r.sd, &tpl, &c, r.outPath.c_str()) != 0 ? 200 : 404;
}

int32_t FilesPage(const FileRequest& r, std::string_view directory, std::string_view startName, int32_t pageSize,
                  std::string_view templateName) {
  FilePageContext c(r.session, r.services, PageMode::kFiles);
  c.templateName = kzbind::LibraryTemplateName(templateName, "files");
  const std::string dir = UpperText(directory);
  // Access is checked on the upper-cased name before opening: 401 when it is refused, 404 when the
  // directory does not open.
  if (!CheckDirAccess(r.services, r.sd, dir, AccessMode::kRead)) return 401;
  if (!OpenExactDir(r.session, dir, true) || !r.session.dirHeader) return 404;
  c.dirOpen = true;
  c.currentDir = dir;
  // Without a page size, the page holds the header's file count of files; a negative count becomes
  // 0.
  c.pageSize = pageSize > 0 ? pageSize : NotNegative(kz_get_i32(r.session.dirHeader, KZ_DIRHDR_FILE_COUNT));
  std::string start(startName.substr(0, kStartNameMax));
  // "*" in the start name becomes "." and the result is upper-cased. Example: "read*me" starts at
  // "READ.ME".
  std::replace(start.begin(), start.end(), '*', '.');
  c.startName = UpperText(start);
  return RunFileTemplate(r, c);
}

int32_t DirPage(const FileRequest& r, std::string_view pattern, std::string_view templateName) {
  FilePageContext c(r.session, r.services, PageMode::kDirectories);
  c.templateName = kzbind::LibraryTemplateName(templateName, "dir");
  // The page size is the number of directories, so one page lists them all; with no directories
  // the answer is 404.
  c.pageSize = kzbind::SubListCount(r.session, kDirectoryList);
  c.pattern = UpperText(pattern.substr(0, kPatternMax));
  if (c.pageSize <= 0) return 404;
  return RunFileTemplate(r, c);
}

int32_t NewFilesPage(const FileRequest& r, int32_t days, int32_t dirIndex, int32_t record, int32_t pageSize,
                     std::string_view templateName) {
  FilePageContext c(r.session, r.services, PageMode::kNewFiles);
  c.templateName = ChosenTemplate(r, templateName, "new");
  const int32_t formDays = FormNumber(r, "DAYS"), formRange = FormNumber(r, "RANGE");
  // The form's DAYS and RANGE override the URL's numbers when they are nonzero.
  c.days = formDays != 0 ? formDays : days;
  c.pageSize = NotNegative(formRange != 0 ? formRange : pageSize);
  c.dirIndex = NotNegative(dirIndex);
  c.record = NotNegative(record);
  return RunFileTemplate(r, c);
}

int32_t SearchPage(const FileRequest& r, int32_t dirIndex, int32_t record, int32_t pageSize,
                   std::string_view templateName, int32_t wordIndex) {
  FilePageContext c(r.session, r.services, PageMode::kSearch);
  c.templateName = ChosenTemplate(r, templateName, "find");
  int32_t size = pageSize;
  if (r.form) {
    c.key = r.Field("KEY").substr(0, kSearchKeyMax);
    const std::string libraries = r.Field("LIBRARIES").substr(0, kLibrariesMax);
    // Library words start at wordIndex, so a later page resumes with the same word.
    if (!libraries.empty()) kzbind::ParseLibraries(c.words, libraries, wordIndex);
    if (const int32_t range = FormNumber(r, "RANGE"); range != 0) size = range;
  }
  c.pageSize = NotNegative(size);
  // The search resumes at a directory index only when it names a
  // directory; an index past the last one is kept, so nothing is left to
  // search there (or the next library word starts again at the first).
  const int32_t count = kzbind::SubListCount(r.session, kDirectoryList);
  c.dirIndex = NotNegative(dirIndex);
  // Only an index that names a directory reopens it and resumes at record; if access is refused or
  // the open fails, dirOpen stays false and the walk moves on.
  if (c.dirIndex > 0 && c.dirIndex <= count) {
    c.record = NotNegative(record);
    c.currentDir = DirectoryEntryName(c, c.dirIndex);
    c.dirOpen = !c.currentDir.empty() && CheckDirAccess(r.services, r.sd, c.currentDir, AccessMode::kRead) &&
                OpenExactDir(r.session, c.currentDir, true);
  }
  return RunFileTemplate(r, c);
}

int32_t MemoryText(const FileRequest& r) {
  plugin::OutputFile out(r.outPath.c_str());
  if (!out.IsValid()) return 404;
  // The text is the heap byte count, then the engine's memory figure, as "a / b".
  out.Write(std::to_string(plugin::GetHeapBytes()) + " / " + std::to_string(kzbind::GetMemory(r.session)));
  out.Flush();
  return 200;
}

int32_t RunFileCommand(SERVERDATA* sd, int engineSlot, std::string_view url, std::string& outPath, int32_t postCid,
                       const FileServices& services) {
  // A negative postCid means there is no posted form.
  std::shared_ptr<plugin::FormType> form = postCid >= 0 ? plugin::GetPostForm(postCid) : nullptr;
  // With no URL given, the form's own URL is used.
  const std::string formUrl = url.empty() && form && form->Url() ? std::string(form->Url()) : std::string();
  if (url.empty()) url = formUrl;
  // An empty output path returns 1 without running any command.
  if (outPath.empty()) return 1;
  kzbind::EngineSession* session = kzbind::GetEngineSession(engineSlot);
  // With no usable engine session the answer is 0.
  if (!session || !session->Usable()) return 0;
  const kzbind::UrlCommand cmd = ParseFileUrl(url);
  const FileRequest r{sd, *session, services, form, outPath};
  switch (cmd.command) {
    case kCmdFiles:
      return FilesPage(r, cmd.Param(0), cmd.Param(1), cmd.Number(2), cmd.Param(3));
    case kCmdDir:
      return DirPage(r, cmd.Param(0), cmd.Param(1));
    case kCmdNew:
      return NewFilesPage(r, cmd.Number(0), cmd.Number(1), cmd.Number(2), cmd.Number(3), cmd.Param(4));
    case kCmdSearch:
      return SearchPage(r, cmd.Number(0), cmd.Number(1), cmd.Number(2), cmd.Param(3), cmd.Number(4));
    case kCmdSend:
      return SendLibraryFile(r, cmd.Param(0), cmd.Param(1), cmd.Param(2));
    case kCmdPost:
      return PostFileCommand(r, cmd.Param(0), cmd.Number(1));
    case kCmdUpload:
      return UploadFile(r, postCid, cmd.Param(0), cmd.Number(1), cmd.Param(2));
    case kCmdMemory:
      return MemoryText(r);
    default:
      // An unknown command answers 0.
      return 0;
  }
}

}  // namespace lark::filelib
