// Runs the tests' second process and talks to it line by line.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dbe::test {

class HelperProcess {
 public:
  explicit HelperProcess(const std::string& aliasFile);
  // Another program of the tests' folder with its arguments.
  HelperProcess(const std::string& program, const std::vector<std::string>& args);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Sends one command and answers the status it printed (-1 when the
  // process is gone).
  int Send(const std::string& command);
  // Reads the next number the process prints on a line of its own (-1
  // when the process is gone).
  int Receive();
  // Ends the process at once, as a crash would.
  void Kill();

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

}  // namespace dbe::test
