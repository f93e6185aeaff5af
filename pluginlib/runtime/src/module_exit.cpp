// Keeping the calling library mapped past its last unload.
#include "pluginlib/module_exit.h"

#include "platform/library.h"

namespace lark::plugin {
namespace {

// Internal linkage: its address always lies in the library that links
// this file.
const char kInThisLibrary = 0;

}  // namespace

bool KeepThisLibraryLoaded() { return platform::KeepLoaded(&kInThisLibrary); }

}  // namespace lark::plugin
