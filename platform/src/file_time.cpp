// File times as Windows file times.
#include "platform/file_time.h"

#include <sys/stat.h>

namespace lark::platform {

std::optional<std::uint64_t> FileWriteTime(const std::string& path) {
  struct stat st{};
  // A time before 1970 has no place after the unsigned conversion.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  // The result is 100-ns ticks from the offset. For example, 1 s and 250 ns add 10000002.
  return kFileTimeEpochOffset + static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
}

}  // namespace lark::platform
