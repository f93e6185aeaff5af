// The binding of the page-script engine ("WEAVER32.DLL"): one entry with
// MAKEFILE, GETHEAPSIZE and DELDLLBYTHREAD, bound under the binding lock.
// A failed load is tried again by every later call until one succeeds;
// once bound, the engine stays bound until FreePageEngineBinding.
#pragma once

#include <cstdint>

#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::plugin {

// Clears the binding and tries to bind. Answers the count (0 or 1).
int InitPageEngineBinding();
// Releases a bound engine and clears the binding.
void FreePageEngineBinding();
// Loads the engine when none is bound. Answers the count (0 or 1).
int BindPageEngine();
int PageEngineLoaded();

// MAKEFILE of the engine (1 done, 0 failed); 0 when the engine or its entry
// is missing. Runs outside the binding lock.
int32_t EngineMakeFile(SERVERDATA* sd, const TemplateType* tpl, void* context, const char* outPath);
// GETHEAPSIZE of the engine; -1 when missing.
int32_t EngineHeapSize();
// DELDLLBYTHREAD of the engine, under the binding lock, when it is there.
void EngineThreadDone();

}  // namespace lark::plugin
