// Running a page: the template of a TemplateType expanded into an output
// file, on the calling thread.
#pragma once

#include <cstdint>

#include "lark/serverdata.h"
#include "lark/template.h"
#include "pluginlib/output_file.h"
#include "weaver/context.h"
#include "weaver/library_host.h"
#include "weaver/template_cache.h"
#include "pluginlib/page_folders.h"
#include "platform/root_folders.h"

namespace lark::weaver {

// What a run uses besides its own records. Without `folders` no file can be
// opened; with `roots` files inside the folders are opened beneath them
// (plugin::PageFolders::Open); without `libraries` no library tag resolves;
// without `contexts` every run makes a private context array; with
// `templates` (and `roots`) the template files are kept between runs,
// `foldersSerial` telling one set of folders from the next.
struct RunServices {
  const plugin::PageFolders* folders = nullptr;
  uint64_t foldersSerial = 0;
  platform::RootFolders* roots = nullptr;
  TemplateCache* templates = nullptr;
  LibraryHost* libraries = nullptr;
  ContextSource* contexts = nullptr;
};

enum class RunOutcome {
  Done,        // the template opened (also when the run was cut short)
  NoOutput,    // the output file could not be created
  NoMemory,    // no context could be had
  NoTemplate,  // the template could not be opened
};

// Sets the connection's NoTemplate to 1, creates the output file anew and
// runs the page into it. Answers 1 when the template opened (also when
// aborted), else 0.
int32_t ExecTemplate(SERVERDATA* sd, const TemplateType* tpl, void* extra, const char* outPath,
                     const RunServices& services);

// The same into an output the caller made (it is flushed, not closed).
RunOutcome RunTemplate(SERVERDATA* sd, const TemplateType* tpl, void* extra, plugin::OutputFile& out,
                       const RunServices& services);

}  // namespace lark::weaver
