#pragma once
// Which Java major an executable is: runs "<java> -version" and reads the
// banner the runtime prints on standard error.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quendari::install {

// The major version in a "-version" banner ("1.8.0_401" -> 8, "17.0.9" -> 17);
// 0 when there is none or it does not fit 64 bits.
std::uint64_t major_from_version_banner(std::string_view standard_error);

// Runs the executable with "-version" for at most `limit` and answers its
// major; 0 when it cannot be started, does not end in time (its whole
// process group is stopped then), exits with another code than 0, or prints
// no banner on standard error. A bare name is looked up along PATH.
std::uint64_t java_major_version(const std::filesystem::path& java, std::chrono::milliseconds limit);

}  // namespace quendari::install
