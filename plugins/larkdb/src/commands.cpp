// RunCommand and QueryPage.
#include "larkdb/commands.h"

#include <string>

#include "larkdb/maintenance.h"
#include "larkdb/page.h"
#include "larkdb/page_cache.h"
#include "larkdb/page_run.h"
#include "larkdb/record_edit.h"
#include "larkdb/reply_status.h"
#include "larkdb/template_path.h"
#include "larkdb/views.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb {
namespace {

// The answer QueryPage gives when the reply comes from the page cache and no template was run.
constexpr std::int32_t kCachedPage = 200;

// Holds a call's arguments for the row functions. Request refers to the RunCommand local, so the
// context must not outlive that call.
struct CommandContext {
  SERVERDATA* sd;
  int postSlot;
  std::shared_ptr<plugin::FormType> form;
  RequestType& request;
  const char* outPath;
};

std::int32_t RunQuery(CommandContext& c) {
  return QueryPage(c.sd, c.postSlot, c.form, c.request, c.request.TemplateName(), c.outPath, true);
}
std::int32_t RunAdd(CommandContext& c) {
  return ldbEdit(c.sd, c.postSlot, c.form, kAddRecord, c.request, c.request.TemplateName(), c.outPath, true);
}
std::int32_t RunEdit(CommandContext& c) {
  return ldbEdit(c.sd, c.postSlot, c.form, kEditRecord, c.request, c.request.TemplateName(), c.outPath, true);
}
// "delete" never does anything.
std::int32_t NotFound(CommandContext&) { return kNotFound; }
std::int32_t RunReread(CommandContext& c) { return RereadViewTables(c.outPath); }
std::int32_t RunMemory(CommandContext& c) { return WriteMemoryPage(c.outPath); }
std::int32_t RunShutdown(CommandContext& c) { return ShutdownPlugin(c.sd, c.outPath); }

// final set: after the command runs, the server is told to send the reply without the page-script
// pass.
struct CommandRow {
  int code;
  std::int32_t (*run)(CommandContext&);
  bool final;  // the reply goes out without the page-script pass
};

// Rows are searched in order and the first whose code matches runs. A command with no row answers
// kNotFound.
constexpr CommandRow kCommandRows[] = {
    {kQuery, &RunQuery, false},   {kAdd, &RunAdd, false},        {kEdit, &RunEdit, false},
    {kDelete, &NotFound, false},  {kReread, &RunReread, true},   {kMemory, &RunMemory, true},
    {kShutdown, &RunShutdown, true},
};

}  // namespace

std::int32_t RunCommand(SERVERDATA* sd, int postSlot, std::string_view url, char* outPath) {
  // The posted form is fetched only for a real post slot, and plain page requests pass no form.
  return RunCommand(sd, postSlot, url, outPath, postSlot >= 0 ? plugin::GetPostForm(postSlot) : nullptr);
}

std::int32_t RunCommand(SERVERDATA* sd, int postSlot, std::string_view url, char* outPath,
                        std::shared_ptr<plugin::FormType> form) {
  RequestType request;
  ParseRequest(url, &request);
  for (const CommandRow& row : kCommandRows) {
    if (row.code != request.command) continue;
    CommandContext c{sd, postSlot, std::move(form), request, outPath};
    const std::int32_t result = row.run(c);
    // The no-template flag is set only when there is server data. It is set after the command,
    // whatever its result.
    if (row.final && sd) SdSetNoTemplate(sd, 1);
    return result;
  }
  return kNotFound;
}

std::int32_t QueryPage(SERVERDATA* sd, int postSlot, std::shared_ptr<plugin::FormType> form, RequestType& request,
                       std::string_view templateName, const char* outPath, bool showErrors) {
  std::int32_t result = kNotFound;
  // The cache's key holds the request as parsed, before the view step.
  const std::string requestKey = RequestKey(request, form.get());
  PageType page(&request, postSlot, std::move(form));
  // With a cache lookup, only the part of the view the key needs (row, access, folder) runs first.
  // The full OpenView runs only on a cache miss.
  const bool lookup = request.cacheLookup != 0;
  int r = lookup ? LookupViewTemplate(sd, page, request) : OpenView(sd, page, request);
  if (r == kViewOpened) {
    const TemplateLocation where = LocateTemplate(page.templateFolder, templateName);
    std::uint32_t key2 = where.key2;
    // The key ties a cached page to the template's write time and, for a post, to the form's
    // checksum. The sum wraps modulo 2^32.
    if (page.form) key2 += static_cast<std::uint32_t>(page.form->Checksum());
    int noTemplate = 0;
    // A template that was not found leaves result kNotFound and sets r to 1, so the error page (or
    // kNotFound without showErrors) follows.
    if (where.onDisk.empty()) {
      TemplateMissing(page, where);
      r = 1;
    } else if (lookup && CacheLookup(requestKey, request.cacheKey, key2, &noTemplate, outPath)) {
      if (sd) SdSetNoTemplate(sd, noTemplate);
      return kCachedPage;
    } else if (lookup && (r = OpenView(sd, page, request)) != kViewOpened) {
      // the error page below
    } else if ((result = RunPageTemplate(sd, page, where.onDisk, outPath)) < 0) {
      result = kNotFound;
      TemplateMissing(page, where);
      r = 1;
    } else if (request.cacheType != 0 && (result == 1 || result == 200) && !(sd && SdAbort(sd))) {
      CacheStore(requestKey, request.cacheKey, key2, request.cacheType, request.cacheAmount,
                 sd ? SdNoTemplate(sd) : 0, outPath);
    }
  }
  // The order of these tests matters: an opened view returns the template's result, a refused view
  // answers 401, and every other failure leads to the error page.
  if (r == kViewOpened) return result;
  if (r == kViewRefused) return kUnauthorized;
  if (!showErrors) return kNotFound;
  return RunErrorPage(sd, page, outPath);
}

}  // namespace lark::larkdb
