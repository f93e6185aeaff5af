// The page files that could not be written whole. A page writer (in a
// plug-in, the page-script engine or the server, each its own module)
// notes the file it failed to write and the reason; the server takes the
// note before it sends the file and answers an error instead. Notes live
// in this shared library so that every module of the process sees the
// same ones. Thread-safe; a process without a fault pays one atomic load
// per call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lark::platform {

// `path` could not be written whole: `error` is the system's error number
// of the first failure (a later note of the same file keeps the first).
void NotePageWriteFault(std::string_view path, int error);

// `path` is being written anew: an earlier note of it goes.
void ForgetPageWriteFault(std::string_view path);

// The error number noted for `path`, which the note then leaves; nullopt
// when the file was written whole (or by no page writer).
std::optional<int> TakePageWriteFault(std::string_view path);

}  // namespace lark::platform
