#pragma once
// The major version of a Java executable, remembered for the life of the
// process: a launch asks up to twice and each "-version" costs a JVM start.
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace quendari::launch {

// Keyed by the canonical path, size and modification time, so a Java replaced
// in place is probed again; 0 (not learned) is never remembered.
std::uint64_t memoized_java_major(const std::filesystem::path& java, std::chrono::milliseconds limit);

}  // namespace quendari::launch
