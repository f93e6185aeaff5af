// The tests' second process.
#include "helper_process.h"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Handed to posix_spawn so the helper inherits this process's environment.
extern char** environ;

namespace dbe::test {

HelperProcess::HelperProcess(const std::string& aliasFile) : HelperProcess("dbe_lock_helper", {aliasFile}) {}

// The child reads in[0] as standard input and writes out[1] as standard output. O_CLOEXEC keeps
// the other pipe ends out of the child; dup2 gives the duplicates fresh descriptors without it. A
// failed pipe leaves pid_ at -1, so Send and Receive answer -1.
HelperProcess::HelperProcess(const std::string& program, const std::vector<std::string>& args) {
  signal(SIGPIPE, SIG_IGN);  // a dead helper answers -1, not a signal
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string path = std::string(LARK_TEST_BIN_DIR) + "/" + program;
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops the child's ends so Receive sees end of file once the child exits.
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

// Closing to_ first lets the helper see end of input and exit before waitpid blocks on it.
HelperProcess::~HelperProcess() {
  if (to_ >= 0) close(to_);  // end of input ends the process
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  if (from_ >= 0) close(from_);
}

int HelperProcess::Send(const std::string& command) {
  if (pid_ <= 0) return -1;
  const std::string line = command + "\n";
  if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1;
  return Receive();
}

int HelperProcess::Receive() {
  if (pid_ <= 0) return -1;
  std::string reply;
  char ch;
  while (read(from_, &ch, 1) == 1) {
    // One reply is the text before the newline, read byte by byte; stoi turns it into the status.
    if (ch == '\n') return std::stoi(reply);
    reply += ch;
  }
  return -1;
}

void HelperProcess::Kill() {
  if (pid_ <= 0) return;
  // SIGKILL gives the helper no chance to clean up; the reap, then pid_ -1, keeps the destructor
  // from waiting again.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace dbe::test
