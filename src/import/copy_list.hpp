#pragma once
// What a copy import takes from the source: the shared assets and libraries,
// every version of the inheritance chain, the core JAR and the game content.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "import/candidate.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::import {

inline constexpr std::size_t kCopyMaxFiles = 100'000;
inline constexpr std::uint64_t kCopyMaxTotalBytes = 64ull * 1024 * 1024 * 1024;
inline constexpr int kCopyChainVersions = 9;

struct CopyItem {
  std::filesystem::path source;
  std::string relative;  // inside the new instance folder, "/"-separated
  // Known when the walk listed the file (it never lists links), so the sum
  // of sizes need not look at it again.
  std::optional<std::uint64_t> size;
};

// The files to copy, each relative path once (the first one found).
Result<std::vector<CopyItem>> copy_source_version(const Candidate& candidate, const runtime::CancelFlag& cancel);

// The sum of the sources' sizes, links followed.
Result<std::uint64_t> total_source_size(const std::vector<CopyItem>& items);

#ifdef QUENDARI_TEST_HOOKS
// Test seam: the file-count limit (0 puts the usual one back), so a test need
// not make a hundred thousand files.
void set_copy_file_limit(std::size_t limit);
#endif

}  // namespace quendari::import
