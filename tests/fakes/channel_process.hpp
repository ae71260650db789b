#pragma once
// The real executable started with a given environment (usually in
// headless-channel mode), its standard output read line by line. Killed when
// the test ends unless it was waited for.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quendari::fakes {

class ChannelProcess {
 public:
  // `stderr_file`, when given, receives the process's standard error, so a
  // test can read all it wrote; otherwise it shares the test's own.
  explicit ChannelProcess(const std::map<std::string, std::string>& vars,
                          const std::optional<std::filesystem::path>& stderr_file = std::nullopt);
  ChannelProcess(const ChannelProcess&) = delete;
  ChannelProcess& operator=(const ChannelProcess&) = delete;
  ~ChannelProcess();

  bool started() const { return pid_ > 0; }

  // Standard output up to its first line break, within a deadline.
  std::string first_line(std::chrono::seconds timeout = std::chrono::seconds(30));

  // All of standard output, read until the process closes it (or the
  // deadline passes), the first line included.
  std::string output_to_end(std::chrono::seconds timeout = std::chrono::seconds(30));

  // The raw wait status, or -1 when it has not ended in time.
  int wait_for_end(std::chrono::seconds timeout = std::chrono::seconds(30));

  void signal(int sig);

 private:
  // Appends what standard output holds next; false at its end or the deadline.
  bool read_more(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// Port and token of the "channel: http://127.0.0.1:<port>/?token=<token>" line.
struct ChannelLine {
  std::uint16_t port = 0;
  std::string token;
};

std::optional<ChannelLine> parse_channel_line(const std::string& line);

}  // namespace quendari::fakes
