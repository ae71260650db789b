#pragma once
// Runs a piece of a test inside a network namespace of its own, whose only
// link is loopback (brought up), as `unshare -rn` would: a forked child does
// the work and reports one line of text back. The child is single-threaded;
// the work must not need the parent's threads.
#include <functional>
#include <optional>
#include <string>

namespace quendari::fakes {

// The work's text, or nothing when the namespace could not be made or the
// child died; `why` then says what failed.
std::optional<std::string> run_in_network_namespace(const std::function<std::string()>& work,
                                                    std::string* why = nullptr);

}  // namespace quendari::fakes
