// The per-file download password: three bytes kept in the file's record
// (DirRec byte 211), all zero for none. The hash is the stored format the
// bulletin-board program shares, and it is weak: many texts give the same
// three bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lark::filelib {

using FilePassword = std::array<uint8_t, 3>;

// From three zero bytes and position 0: each character, upper-cased, is
// added to the byte at the position (modulo 256); an even sum moves the
// position on (0, 1, 2, then 0 again), an odd one stays. "abc" gives
// 198, 0, 0 and "a" 65, 0, 0.
FilePassword HashFilePassword(std::string_view text) noexcept;

inline bool IsNoPassword(const FilePassword& p) noexcept { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

}  // namespace lark::filelib
