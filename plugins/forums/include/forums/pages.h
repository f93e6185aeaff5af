// The board's pages and the command that chooses one (RunMsgCommand). Each
// page builds its MsgPageContext and has the page-script engine write its
// template from forums/ of the program folder with the board's tokens.
//
// Results are plug-in results: 1 the page was written, 0 not found (the
// output file says why, when the area or the message is missing), or an
// HTTP status: 401 when the reader may not see the area, 404 for an area
// the board does not know (with an empty output file).
#pragma once

#include <cstdint>
#include <string_view>

#include "kzbind/engine_session.h"
#include "lark/serverdata.h"
#include "lark/template.h"
#include "pluginlib/form_type.h"

namespace lark::forums {

// The page-script engine's MAKEFILE: 1 when it wrote the page.
using MakeFileFn = int32_t (*)(SERVERDATA* sd, const TemplateType* tpl, void* context, const char* outPath);

// One request: its connection record, its engine session (and the
// thread's database session, for the access checks), the output path (a
// LARK_PATH_BUF buffer) and its posted form (null for none).
struct MsgRequest {
  SERVERDATA* sd;
  kzbind::EngineSession& session;
  char* outPath;
  plugin::FormType* form;
  MakeFileFn makeFile;
};

// Message `number` of `area` (0 the first, -1 the last, and so on).
int32_t ReadPage(MsgRequest& r, std::string_view area, std::string_view templateName, int32_t number);
// A page of messages from `start` (read as for ReadPage, never below the
// first); with a form, a search for its KEY (SEARCHTEXT "N..." searches
// the headers only).
int32_t ListPage(MsgRequest& r, std::string_view area, std::string_view templateName, int32_t pageSize,
                 int32_t start);
// The list of conferences; `pattern` becomes the page's search key.
int32_t ConfPage(MsgRequest& r, std::string_view pattern, std::string_view templateName);
// The form for a new message of `area`, or for a reply to message
// `replyTo`, whose links use `readTemplate`.
int32_t PostFormPage(MsgRequest& r, std::string_view area, std::string_view postTemplate, int32_t replyTo,
                     std::string_view readTemplate);

// Reads the request path (the form's when `url` is empty) and runs its
// command. An empty output path answers 1 at once; no command answers 0.
int32_t RunMsgCommand(MsgRequest& r, std::string_view url);

}  // namespace lark::forums
