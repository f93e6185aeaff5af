// The maintenance commands: the memory figures page, the re-read of the
// view tables and the plug-in's shutdown. Each writes its output file,
// which the server sends without a page-script pass.
#pragma once

#include <cstdint>

#include "lark/serverdata.h"

namespace lark::larkdb {

// "<heap bytes>  Sessions=<n>  InUse=<n>  Databases=<n>  Cursors=<n>
// Errors=<n>" without a line break; 200, or 404 when the file cannot be
// made.
std::int32_t WriteMemoryPage(const char* outPath);
// Makes the engine re-read ldviews and ldlinks; writes an empty output
// file, so no earlier page of the connection is sent. Always 200.
std::int32_t RereadViewTables(const char* outPath);
// Needs the rule LARKDB / SHUTDOWN / SHUTDOWN (else 401). Waits up to
// about a second for other requests to end, then either reports the
// failure or closes the counter, asks the server to unload the plug-in and
// reports success; 200, or 404 when the output file cannot be made.
std::int32_t ShutdownPlugin(SERVERDATA* sd, const char* outPath);

}  // namespace lark::larkdb
