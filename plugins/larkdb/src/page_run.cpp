// The page's template and the error template.
#include "larkdb/page_run.h"

#include "larkdb/exec_token.h"
#include "larkdb/reply_status.h"
#include "larkdb/token_table.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/html_escape.h"
#include "pluginlib/template_fill.h"

namespace lark::larkdb {

// Fills a template from the file at path, using the database page callback and the
// kDatabaseTokenCount entries of the token table. The engine then writes the page to outPath. A
// template that cannot be filled gives -1; otherwise the engine's own result is returned.
std::int32_t RunPageTemplate(SERVERDATA* sd, PageType& page, const std::string& path, const char* outPath) {
  TemplateType tpl;
  if (!plugin::FillTemplateType(&tpl, &DatabasePageCallback, path, kDatabaseTokenCount, DatabaseTokenTable())) {
    return -1;
  }
  return plugin::EngineMakeFile(sd, &tpl, &page, outPath);
}

// The built template name is HTML-escaped because it is shown as text inside the error page.
void TemplateMissing(PageType& page, const TemplateLocation& where) {
  page.AppendError("Template does not exist: " + plugin::HtmlEscape(where.built));
}

// The error template is located with an empty folder. Both a template that is not on disk and any
// negative result from running it become kNotFound.
std::int32_t RunErrorPage(SERVERDATA* sd, PageType& page, const char* outPath) {
  const TemplateLocation debug = LocateTemplate({}, kErrorTemplateName);
  if (debug.onDisk.empty()) return kNotFound;
  const std::int32_t result = RunPageTemplate(sd, page, debug.onDisk, outPath);
  return result < 0 ? kNotFound : result;
}

}  // namespace lark::larkdb
