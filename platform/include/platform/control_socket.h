// The running server's control socket: a Unix datagram socket (mode 0600)
// in the user's runtime folder. Other programs of the same user send it a
// message number as decimal text ("2024" cycles the logs); the socket posts
// each number it receives to its loop as a message with wParam and lParam 0.
// Datagrams from another user, and texts that are not a number, are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace lark::platform {

class EventLoop;

// $XDG_RUNTIME_DIR when it is set and is a folder, else a folder of the
// user's own (~/.local/state/larkspire, created with mode 0700). Never a
// shared temporary folder.
std::optional<std::string> RuntimeDir(std::string* error = nullptr);

class ControlSocket {
 public:
  ControlSocket() = default;
  ControlSocket(ControlSocket&&) noexcept = default;
  ControlSocket& operator=(ControlSocket&&) noexcept;
  ~ControlSocket();

  // Binds <runtime folder>/lark-<pid>.sock, after removing the sockets
  // that earlier processes left there (RemoveStaleControlSockets). An empty
  // socket on failure, with the reason in *error.
  static ControlSocket Open(std::string* error = nullptr);
  explicit operator bool() const noexcept { return static_cast<bool>(fd_); }
  const std::string& path() const noexcept { return path_; }
  int fd() const noexcept { return fd_.get(); }

  // Reads one waiting datagram: the number it carried, or nullopt when none
  // waits or it was dropped.
  std::optional<uint32_t> Receive();
  // Posts every number received to `loop` from now on.
  bool Attach(EventLoop& loop);
  // Closes and removes the socket file.
  void Close();

 private:
  UniqueFd fd_;
  std::string path_;
  EventLoop* loop_ = nullptr;
};

// Sends `msg` as decimal text to the socket at `path`.
bool SendControlMessage(const std::string& path, uint32_t msg, std::string* error = nullptr);

// Removes `path` when it is a socket owned by this user that nobody serves.
// Answers true when removed.
bool RemoveStaleControlSocket(const std::string& path);

// Removes the sockets "lark-<pid>.sock" in `dir` whose process no longer
// runs and that nobody serves (one left by a killed server). Answers how
// many were removed.
int RemoveStaleControlSockets(const std::string& dir);

}  // namespace lark::platform
