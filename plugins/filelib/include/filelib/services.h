// What the file library's requests call outside the engine session: the
// access rules, the page-script engine's MAKEFILE and the server interface
// library's KillSent and AddHeaderLine. The plug-in uses the real ones;
// tests put their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::filelib {

struct FileServices {
  // plugin::CheckAccess's contract.
  int (*checkAccess)(const SERVERDATA* sd, std::string_view module, std::string_view resource,
                     std::string_view action, int resultIfNoRule, int resultIfNotEnforced) = nullptr;
  // 1 when the page was written.
  int32_t (*makeFile)(SERVERDATA* sd, const TemplateType* tpl, void* context, const char* outPath) = nullptr;
  // Marks the connection's reply file for deletion once it is sent.
  bool (*killSent)(int32_t cid) = nullptr;
  // Adds a header line ("Name: value") to the connection's next reply.
  bool (*addHeaderLine)(int32_t cid, const char* line) = nullptr;
};

// The plug-in's own: pluginlib's CheckAccess, EngineMakeFile, HostKillSent,
// HostAddHeaderLine.
FileServices RealFileServices();

}  // namespace lark::filelib
