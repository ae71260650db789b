#pragma once
#include <string>

namespace quendari {
// The operating system's text for an error number, as the launcher shows it:
// "<message> (os error N)".
std::string system_error_text(int error_number);
// The same for the current errno.
std::string last_system_error();
}  // namespace quendari
