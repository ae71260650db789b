#pragma once
// The operating system's version text, as version-record rules match it: on
// Linux the kernel release that uname(2) reports ("6.1.0-18-amd64").
#include <string>

namespace quendari::platform {

// Read afresh on every call, with no child process; empty when uname fails.
std::string kernel_release();

}  // namespace quendari::platform
