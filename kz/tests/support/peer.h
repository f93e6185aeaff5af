// kzpeer as a board node in another process: holds bytes 0..11 of a record
// file until told to let go (or, in its repeating mode, takes and releases
// them again and again until told to stop).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace kz_test {

class Peer {
 public:
  Peer(const std::string& file, bool classic)
      : Peer(classic ? std::vector<std::string>{"lock", file, "60", "--classic"}
                     : std::vector<std::string>{"lock", file, "60"}) {}
  // kzpeer with these arguments.
  explicit Peer(const std::vector<std::string>& arguments) {
    // Close-on-exec, so that no other child (another peer) keeps this
    // peer's input open; the copies on 0 and 1 are inherited as usual.
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string exe = std::string(LARK_BIN_DIR) + "/kzpeer";
    std::vector<std::string> args = {exe};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = out[0];
  }
  ~Peer() {
    Release();
    if (fromPeer_ >= 0) ::close(fromPeer_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  // The next line the peer prints ("locked", "released"), waiting at most 10 s.
  std::string Line() {
    std::string line;
    char c;
    while (true) {
      pollfd p{fromPeer_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return line + "<timeout>";
      if (::read(fromPeer_, &c, 1) != 1) return line + "<eof>";
      if (c == '\n') return line;
      line += c;
    }
  }
  // Tells the peer to unlock and waits until it has.
  std::string Release() {
    if (toPeer_ < 0) return "";
    ::close(toPeer_);
    toPeer_ = -1;
    return Line();
  }

 private:
  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
};

}  // namespace kz_test
