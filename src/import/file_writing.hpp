#pragma once
// Writing bytes to a descriptor whole, retrying interrupted calls.
#include <string_view>

#include "core/result.hpp"

namespace quendari::import {

// The system's text when a write fails.
Status write_all(int fd, std::string_view bytes);

}  // namespace quendari::import
