// The bodies of the plug-in's exports (module/exports.cpp gives them their
// C names) and the library's attach and detach.
//
// Every export refuses once the plug-in is shut down (404; POSTEND 0, after
// it has let go of the connection's form); otherwise it counts itself as an
// active request while it runs. No exception leaves them.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/serverdata.h"

namespace lark::larkdb {

std::int32_t MakePage(SERVERDATA* sd, const char* url, char* outPath) noexcept;
std::int32_t PostBegin(SERVERDATA* sd, std::int32_t cid, const char* url, const char* outPath) noexcept;
std::int32_t PostResume(SERVERDATA* sd, std::int32_t cid, const char* data, std::int32_t len) noexcept;
std::int32_t PostEnd(SERVERDATA* sd, std::int32_t cid, char* outPath) noexcept;

// Attach, in order: the module name, the processor list, the database
// layer (session limit 25, on the engine another component started), the
// page-script engine's binding, the POST slots, the access checks, the page
// workers (page_workers.h), the counter at 0. Detach stops the workers
// first and then undoes the rest in reverse; when a thread of the library
// still runs after the stop, everything stays in place (the library is
// kept mapped) and the next attach takes it up again.
void AttachPlugin();
void DetachPlugin();

}  // namespace lark::larkdb
