// The module name, kept where the counting allocator keeps its name.
#include "pluginlib/module_name.h"

#include "support/counting_alloc.h"

namespace lark::plugin {

void StoreModuleName(std::string_view name) { mem::SetAllocatorName(name.substr(0, 31)); }

std::string ModuleName() { return mem::AllocatorName(); }

}  // namespace lark::plugin
