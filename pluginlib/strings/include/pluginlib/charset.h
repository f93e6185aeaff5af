// The translation between the bulletin-board texts' DOS characters and the
// pages' ANSI characters (46 entries, DOS 0x80 + i).
#pragma once

namespace lark::plugin {

inline constexpr int kDosToAnsi = 1;
// Any direction but kDosToAnsi; named for the callers that turn ANSI into DOS.
inline constexpr int kAnsiToDos = 0;

// kDosToAnsi: every byte 0x80..0xAD becomes its table entry. Any other
// direction: every byte equal to a table entry becomes 0x80 + the index of
// its first match. Other bytes stay.
void TranslateCharset(char* buf, int direction) noexcept;

}  // namespace lark::plugin
