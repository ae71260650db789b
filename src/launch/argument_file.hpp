#pragma once
// launch.args: the arguments Java reads from a file given as "@<path>", one
// quoted line each, in the codeset Java decodes it with. Long command lines
// and the access token stay out of the process's visible command line.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::launch {

inline constexpr std::size_t kDirectCommandLineLimit = 28000;

// One line: the argument quoted, with \\, \", \n, \r and \t escapes.
std::string quote_argument_line(std::string_view arg);

// The file's bytes in `codeset`; refused when a character has no form there.
Result<std::string> check_argument_encoding(const std::vector<std::string>& args, std::string_view codeset);

// The command line's length as estimated for a direct start: UTF-16 units of
// each argument plus three.
std::size_t estimated_command_line_length(const std::vector<std::string>& args);

}  // namespace quendari::launch
