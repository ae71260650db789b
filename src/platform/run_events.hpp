#pragma once
// The events the shell hands to the application's handlers: exit requests,
// which the run-event handler may hold back, and window events, whose close
// request the window-event handler may hold back.
#include <optional>

namespace quendari::platform {

// The exit code that asks the shell to start the program again.
inline constexpr int kRestartExitCode = 2147483647;

class ExitRequest {
 public:
  explicit ExitRequest(std::optional<int> code) : code_(code) {}
  std::optional<int> code() const { return code_; }
  void prevent_exit() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  std::optional<int> code_;
  bool prevented_ = false;
};

class WindowEvent {
 public:
  enum class Kind { close_requested, focused, unfocused, destroyed };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // Only a close request can be held back.
  void prevent_close() { prevented_ = kind_ == Kind::close_requested; }
  bool prevented() const { return prevented_; }

 private:
  Kind kind_;
  bool prevented_ = false;
};

}  // namespace quendari::platform
