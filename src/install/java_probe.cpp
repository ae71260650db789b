/*
 * Turns the outcome of a "-version" run into one number. Each failure along the way, from starting
 * the child to reading the digits, collapses to 0, so callers compare against the major they want.
 */
#include "install/java_probe.hpp"

#include <re2/re2.h>

#include <charconv>
#include <string>

#include "core/utf8.hpp"
#include "platform/child_process.hpp"

namespace quendari::install {

std::uint64_t major_from_version_banner(std::string_view standard_error) {
  // The optional "1." reads the old numbering (1.8.0) as its major.
  static const RE2 banner(R"re(version "(?:1\.)?(\d+))re");
  const std::string text = utf8_lossy(standard_error);
  std::string digits;
  if (!RE2::PartialMatch(text, banner, &digits)) return 0;
  std::uint64_t major = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
  // For 18446744073709551616, one above the 64-bit maximum, from_chars reports out of range and
  // the answer is 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return major;
}

std::uint64_t java_major_version(const std::filesystem::path& java, std::chrono::milliseconds limit) {
  platform::ChildCommand command{java, {"-version"}, {}, {}};
  platform::ChildLimits limits;
  limits.deadline = limit;
  const auto outcome = platform::run_child_process(command, limits);
  // The exit code counts just for a child that ended by exiting.
  if (!outcome || outcome->end != platform::ChildOutcome::End::exited || outcome->exit_code != 0) return 0;
  return major_from_version_banner(outcome->err);
}

}  // namespace quendari::install
