#pragma once
// A long-running helper program of a test (a real peer such as a node
// server): started with an argument vector and the test's environment, its
// standard input a pipe the peer may watch for its end, its first output line
// read within a deadline. Killed and reaped when the test lets go of it.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quendari::fakes {

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& argv);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Standard output up to its first line break; empty when none came in time.
  std::string first_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};

}  // namespace quendari::fakes
