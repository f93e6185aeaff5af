// The file library's commands on one request: the pages of directories,
// of a directory's files, of new files and of a search, the download, the
// administrator's commands and the memory text. Each answers a plug-in
// result (0 no command) or an HTTP status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filelib/page_context.h"
#include "filelib/services.h"
#include "kzbind/engine_session.h"
#include "pluginlib/form_type.h"

namespace lark::filelib {

// One request: the connection, its engine session, the services, the
// posted form (null for none) and the output path, which a download may
// change (the server then sends the file it names).
struct FileRequest {
  SERVERDATA* sd;
  kzbind::EngineSession& session;
  const FileServices& services;
  std::shared_ptr<plugin::FormType> form;
  std::string& outPath;

  // A form field (empty without a form or such a field).
  std::string Field(std::string_view name) const;
};

// "filelib/" + name + ".htm" through the engine with FileDispatch and the
// context: 200 when the page was written, else 404.
int32_t RunFileTemplate(const FileRequest& r, FilePageContext& c);

int32_t FilesPage(const FileRequest& r, std::string_view directory, std::string_view startName, int32_t pageSize,
                  std::string_view templateName);
int32_t DirPage(const FileRequest& r, std::string_view pattern, std::string_view templateName);
int32_t NewFilesPage(const FileRequest& r, int32_t days, int32_t dirIndex, int32_t record, int32_t pageSize,
                     std::string_view templateName);
int32_t SearchPage(const FileRequest& r, int32_t dirIndex, int32_t record, int32_t pageSize,
                   std::string_view templateName, int32_t wordIndex);
int32_t SendLibraryFile(const FileRequest& r, std::string_view directory, std::string_view name,
                        std::string_view extension);
int32_t PostFileCommand(const FileRequest& r, std::string_view templateName, int32_t pageSize);

// "allocated / engine": the plug-in's counted bytes and the engine's
// GetMemory, written to the output path (200).
int32_t MemoryText(const FileRequest& r);

// The request: without a URL the posted form's kept one; an empty output
// path answers 1, an unusable engine session 0, a path without a command 0.
int32_t RunFileCommand(SERVERDATA* sd, int engineSlot, std::string_view url, std::string& outPath, int32_t postCid,
                       const FileServices& services);

}  // namespace lark::filelib
