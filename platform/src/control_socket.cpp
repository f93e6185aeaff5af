// The control socket: a per-user Unix datagram socket carrying message
// numbers from other programs to the server's loop.
#include "platform/control_socket.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/error_out.h"
#include "platform/event_loop.h"
#include "platform/paths.h"

namespace lark::platform {
namespace {

// The path needs room for its NUL inside sun_path, so a path exactly sizeof(sun_path) bytes long
// is refused.
bool FillAddress(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Succeeds only when the folder exists (created 0700 if missing), belongs to this user and grants
// group and others nothing; an existing looser folder is refused, not changed.
bool MakePrivateDir(const std::string& dir) {
  if (!MakeDirectories(dir, 0700)) return false;
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

// XDG_RUNTIME_DIR is used when it is absolute and an existing folder. Otherwise
// HOME/.local/state/larkspire is used, and it must pass MakePrivateDir; on failure the reason goes
// to error.
std::optional<std::string> RuntimeDir(std::string* error) {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
    struct stat st;
    if (::stat(x, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(x);
  }
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    SetError(error, "neither XDG_RUNTIME_DIR nor HOME is set");
    return std::nullopt;
  }
  std::string dir = std::string(home) + "/.local/state/larkspire";
  if (!MakePrivateDir(dir)) {
    SetError(error, dir + " is not a private folder of this user");
    return std::nullopt;
  }
  return dir;
}

// The current socket is closed and its file unlinked first. The moved-from descriptor is -1, so
// o's own Close later unlinks nothing.
ControlSocket& ControlSocket::operator=(ControlSocket&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = std::move(o.fd_);
    path_ = std::move(o.path_);
    loop_ = std::exchange(o.loop_, nullptr);
  }
  return *this;
}

ControlSocket::~ControlSocket() { Close(); }

ControlSocket ControlSocket::Open(std::string* error) {
  ControlSocket cs;
  auto dir = RuntimeDir(error);
  if (!dir) return cs;
  // The process id in the name lets RemoveStaleControlSockets tell whether the owner still runs.
  std::string path = *dir + "/lark-" + std::to_string(::getpid()) + ".sock";
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    SetError(error, "control socket path too long: " + path);
    return cs;
  }
  RemoveStaleControlSockets(*dir);
  // A leftover file at this exact path would make bind fail; it is removed only when nothing
  // answers on it.
  RemoveStaleControlSocket(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    SetError(error, std::string("socket: ") + std::strerror(errno));
    return cs;
  }
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  // A umask of 0177 makes the socket file 0600 from the moment bind creates it; bind's errno is
  // saved before umask runs.
  mode_t old = ::umask(0177);
  int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int e = errno;
  ::umask(old);
  if (rc != 0) {
    SetError(error, "bind " + path + ": " + std::strerror(e));
    return cs;
  }
  ::chmod(path.c_str(), 0600);
  cs.fd_ = std::move(fd);
  cs.path_ = path;
  return cs;
}

// Reads one datagram without blocking. It is accepted only from this user and only when it is not
// truncated. After trailing newlines, CRs and spaces are trimmed, the text must be a whole
// unsigned 32-bit decimal: "1025\n" gives 1025, while "12x" or an empty text gives nullopt.
std::optional<uint32_t> ControlSocket::Receive() {
  if (!fd_) return std::nullopt;
  char buf[64];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  // The last byte of buf is never offered, so a datagram of 64 bytes or more sets MSG_TRUNC and is
  // dropped.
  iovec iov{buf, sizeof buf - 1};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_DONTWAIT);
  if (n < 0) return std::nullopt;
  bool sameUser = false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
      ucred cred;
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      // When several credential messages arrive the last decides; with none, sameUser stays false.
      sameUser = cred.uid == ::getuid();
    }
  }
  if (!sameUser || (msg.msg_flags & MSG_TRUNC)) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

bool ControlSocket::Attach(EventLoop& loop) {
  if (!fd_) return false;
  loop_ = &loop;
  // Each readable event takes at most 64 datagrams; what remains keeps the descriptor readable for
  // the next pass. Each number is posted with both parameters zero.
  return loop.WatchReadable(fd_.get(), [this] {
    // Drain everything waiting; dropped datagrams are consumed too.
    for (int i = 0; i < 64; ++i) {
      char probe;
      // The peek only tells whether a datagram waits; Receive then consumes it even when it is
      // rejected, so a bad datagram cannot stall the loop.
      if (::recv(fd_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) < 0) break;
      if (auto m = Receive()) loop_->Post(*m, 0, 0);
    }
  });
}

// The loop's watch ends before the descriptor closes; the socket file is unlinked only when a
// descriptor was open, and a second call finds nothing to do.
void ControlSocket::Close() {
  if (loop_ && fd_) loop_->UnwatchReadable(fd_.get());
  loop_ = nullptr;
  if (fd_) {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  path_.clear();
}

// Sends the number as decimal text from an unbound socket; sendto fails, for example, when no
// socket is bound at path.
bool SendControlMessage(const std::string& path, uint32_t msg, std::string* error) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    SetError(error, "control socket path too long: " + path);
    return false;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    SetError(error, std::string("socket: ") + std::strerror(errno));
    return false;
  }
  std::string text = std::to_string(msg);
  if (::sendto(fd.get(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    SetError(error, "send to " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// Only names of the form "lark-<pid>.sock" with a positive decimal pid are considered. Answers how
// many sockets were removed.
int RemoveStaleControlSockets(const std::string& dir) {
  int removed = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    constexpr std::string_view kPrefix = "lark-", kSuffix = ".sock";
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
      continue;
    std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    long pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
    // Only the socket of a process that no longer runs.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (RemoveStaleControlSocket(dir + "/" + std::string(name))) ++removed;
  }
  ::closedir(d);
  return removed;
}

// Removes only a socket owned by this user that refuses connections. lstat means a symbolic link
// is never followed, and any other error leaves the file in place.
bool RemoveStaleControlSocket(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return false;  // served
  if (errno != ECONNREFUSED) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace lark::platform
