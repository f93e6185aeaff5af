// The limits of a page run. Every one is silent: excess is cut, or the tag
// is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lark::weaver {

inline constexpr int kMaxBlocks = 20;  // open blocks besides the page level
inline constexpr int kContextSlots = kMaxBlocks + 1;
inline constexpr int kMaxLevels = 11;  // the template and 10 includes or procedure files
inline constexpr int kReadMax = 2000;  // characters read per line
inline constexpr int kLineBuf = 5120;  // line buffer with its terminator
inline constexpr int kLineMax = kLineBuf - 1;
inline constexpr int kValueBuf = 5120;  // a producer's output buffer
inline constexpr int kValueMax = kValueBuf - 1;
inline constexpr int kArgsMax = 2099;  // argument text of a tag
inline constexpr int kNestMax = 11;    // value-tag nesting in argument texts
inline constexpr int kVarNameMax = 29;
inline constexpr int kVarValueMax = 2099;
inline constexpr int kContextValueMax = 254;  // switch value, word list, procedure name
inline constexpr int kForWordMax = 255;
inline constexpr int kIncludePathMax = 126;  // include prefix and argument
inline constexpr int kLibNameMax = 121;
inline constexpr uint64_t kOutputCap = uint64_t(64) << 20;  // a run passing it ends as if aborted

}  // namespace lark::weaver
