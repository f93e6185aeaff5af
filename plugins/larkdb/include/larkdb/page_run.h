// Running a page's template and the error template: the two ways a
// database command makes its output file.
#pragma once

#include <cstdint>
#include <string>

#include "lark/serverdata.h"
#include "larkdb/page.h"
#include "larkdb/template_path.h"

namespace lark::larkdb {

// Runs the template at `path` with the page's tokens (MAKEFILE's result);
// -1 when its path does not fit the template record (refused with a log
// line).
std::int32_t RunPageTemplate(SERVERDATA* sd, PageType& page, const std::string& path, const char* outPath);

// Adds "Template does not exist: " and the path built to the page's error
// text.
void TemplateMissing(PageType& page, const TemplateLocation& where);

// Runs the error template ("LARKDB/debug.htm") on the page's texts; 404
// when it is missing or does not run.
std::int32_t RunErrorPage(SERVERDATA* sd, PageType& page, const char* outPath);

}  // namespace lark::larkdb
