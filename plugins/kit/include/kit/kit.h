// The system template functions, kit.so ("KIT.DLL"): a template-function
// library that gives pages `<$KIT.name args>`. Its two entries are the
// library protocol's: GETTEMPLATE answers the library's record (callback
// KITDISPATCH, empty path, the function table, empty include prefix), and
// KITDISPATCH computes one function's value into the caller's buffer of
// kValueSize bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "lark/module.h"
#include "lark/serverdata.h"
#include "lark/template.h"
#include "pluginlib/random16.h"

// Fills the library's static record again and answers it. The engine calls
// it once when it loads the library, under its library lock; it is not
// called while another thread reads the record.
LARK_EXPORT TemplateType* GETTEMPLATE(void);
// Empties out, computes function `code` of the argument text into it (at
// most kValueSize - 1 characters and a terminator), writes every "<$" of
// the value as "&lt;$" (random lines excepted) and answers 1. An unknown
// code gives an empty value; `extra` is not used.
LARK_EXPORT int32_t KITDISPATCH(SERVERDATA* sd, int32_t code, char* args, void* extra, char* out);

namespace lark::kit {

// The engine's value buffer, with its terminator.
inline constexpr std::size_t kValueSize = 5120;

// The library's generator (random numbers; random lines and file names).
// Seeded when the library is attached; tests set its state.
plugin::Random16& Generator() noexcept;

// The random-file cache behind `random` with a file name: set up when the
// library is attached (until then such a call gives ""), freed when it is
// detached. Tests call them around their calls.
void StartRandomFiles();
void StopRandomFiles() noexcept;

// The pause between log's tries on a file another program holds; tests
// install one that counts the pauses instead of sleeping (null: the real
// sleep).
using PauseFn = void (*)(std::chrono::milliseconds);
void SetLogPause(PauseFn pause) noexcept;

}  // namespace lark::kit
