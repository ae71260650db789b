#pragma once
// Versions of the launcher as the update feed writes them: the Semantic
// Versioning 2.0.0 grammar and its precedence. Build metadata is kept in the
// text but never affects the order.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendari::update {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // The canonical text: MAJOR.MINOR.PATCH[-pre][+build].
  std::string text() const;
};

// Nothing when the text is not a complete version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence; build metadata ignored.
std::strong_ordering precedence(const SemanticVersion& a, const SemanticVersion& b);

// True when `a` ranks below `b`; both must already be valid versions (an
// invalid one ranks below every valid one).
bool compare_versions(std::string_view a, std::string_view b);

}  // namespace quendari::update
