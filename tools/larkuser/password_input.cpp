// Reading a password for larkuser.
#include "password_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unique_fd.h"

namespace lark::tools {
namespace {

// More than this is not a password line.
constexpr std::size_t kMaxRead = 4096;

// Reads 512-byte chunks until a newline has arrived, the input ends, or at least kMaxRead bytes
// are held; bytes after the first newline are read but dropped. For example, "filepass\r\nsecond
// line\n" yields "filepass".
std::optional<std::string> FirstLine(int fd, std::string* error) {
  std::string text;
  char buf[512];
  while (text.size() < kMaxRead && text.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read cut short by a signal is retried rather than reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read the password: ") + std::strerror(errno);
      return std::nullopt;
    }
    // At end of input, text without a newline is the whole line. Empty input gives an empty
    // string, not an error, so the caller's password rule must refuse it.
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t end = text.find('\n');
  // The line is refused only when no newline turned up in everything read.
  if (end == std::string::npos && text.size() >= kMaxRead) {
    *error = "the password line is too long";
    return std::nullopt;
  }
  if (end != std::string::npos) text.resize(end);
  // A CR before the LF is dropped, so a file with CR LF endings gives the same password.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> ReadPasswordFromStdin(std::string* error) {
  // Input from a file or a pipe gets no prompt and no change to echo.
  if (!::isatty(STDIN_FILENO)) return FirstLine(STDIN_FILENO, error);
  termios saved{};
  // Echo is switched off only when the terminal settings could be read, so they can be put back
  // afterwards. TCSAFLUSH also discards any typing still unread.
  const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::fputs("Password: ", stderr);
  std::fflush(stderr);
  auto line = FirstLine(STDIN_FILENO, error);
  // The saved settings are restored whether or not the read failed.
  if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The Enter that ended the line was not echoed, so the newline is written here.
  std::fputs("\n", stderr);
  return line;
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error) {
  // O_NOFOLLOW refuses a symbolic link as the last component of the path. O_NONBLOCK stops the
  // open from waiting on a FIFO, which the regular-file check below then refuses.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st{};
  // Checking the descriptor already open means the file checked is the file read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + " is not a regular file";
    return std::nullopt;
  }
  // The file must belong to the effective user with no group or other bits set, so 0600 and 0400
  // pass and 0640 fails.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = path + " must be yours with no access for group or others (mode 0600)";
    return std::nullopt;
  }
  return FirstLine(fd.get(), error);
}

}  // namespace lark::tools
