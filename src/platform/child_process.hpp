#pragma once
// Runs a helper program (a Java probe, an installer) the safe way: an argument
// vector, never a shell line; standard input from /dev/null; both outputs kept
// as bounded tails; its own process group, so stopping it stops everything it
// started; and a wait that ends at a deadline or when a cancel flag is set.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::platform {

struct ChildCommand {
  // A path, or a bare name looked up along PATH.
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path cwd;      // empty: the launcher's own
  // Names removed from the inherited environment.
  std::vector<std::string> unset_env;
};

struct ChildLimits {
  std::optional<std::chrono::milliseconds> deadline;  // from the start; none: no limit
  runtime::CancelFlag cancel;
  std::chrono::milliseconds poll{120};
  std::size_t tail_bytes = 64 * 1024;  // kept of each output (the last bytes)
};

struct ChildOutcome {
  enum class End { exited, signalled, timed_out, cancelled };
  End end = End::exited;
  int exit_code = -1;  // when it exited
  std::string out;     // last `tail_bytes` of standard output
  std::string err;     // last `tail_bytes` of standard error
};

// Runs the command to its end, its deadline or its cancellation; on the last
// two the whole process group is killed and the child reaped before the
// answer. Fails only when the program cannot be started (the system text).
Result<ChildOutcome> run_child_process(const ChildCommand& command, const ChildLimits& limits);

}  // namespace quendari::platform
