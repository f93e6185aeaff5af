// The download password's hash.
#include "filelib/file_password.h"

#include "pluginlib/ascii.h"

namespace lark::filelib {

FilePassword HashFilePassword(std::string_view text) noexcept {
  FilePassword hash{0, 0, 0};
  std::size_t at = 0;
  for (char c : text) {
    hash[at] = static_cast<uint8_t>(hash[at] + static_cast<uint8_t>(plugin::UpperChar(c)));
    // Characters are added upper-cased, so case never changes the hash; the slot moves on only
    // after a byte whose running sum is even, wrapping to the first slot after the last.
    if (hash[at] % 2 == 0) at = (at + 1) % hash.size();
  }
  return hash;
}

}  // namespace lark::filelib
