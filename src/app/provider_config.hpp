#pragma once
// The provider-configuration mode: stores the AI service connection from a
// small JSON file (url, key, interface) without a window and without ever
// printing the key.
#include <filesystem>

#include "core/result.hpp"

namespace quendari::app {

inline constexpr const char* provider_configured_text =
    "Provider configured in system credential store. No secret was printed.";

// Every step of the mode; the error is the line the mode prints. `file` is
// the second command-line argument (null when there is none).
Status configure_provider(const char* file);

// Runs the mode: the confirmation on standard output and 0, or the error on
// standard error and 1.
int run_provider_configuration(const char* file);

}  // namespace quendari::app
