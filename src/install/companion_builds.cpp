/*
 * Looks up the jar bytes and digest for a game version, from a test table if one is set and
 * otherwise from the embedded list. One mutex guards both test maps, which share their keys.
 */
#include "install/companion_builds.hpp"

#include <mutex>

#include "install/companion_builds_data.hpp"
#include "core/digest_hex.hpp"

namespace quendari::install {
namespace {

struct TestBuilds {
  std::mutex mutex;
  std::map<std::string, std::string> bytes;
  std::map<std::string, std::string> digests;
};

TestBuilds& test_builds() {
  static TestBuilds builds;
  return builds;
}

}  // namespace

std::optional<CompanionBuild> companion_build(std::string_view game_version) {
  auto& test = test_builds();
  {
    std::lock_guard lock(test.mutex);
    // A non-empty test table hides the embedded list completely, so a version missing from it has
    // no build.
    if (!test.bytes.empty()) {
      auto it = test.bytes.find(std::string(game_version));
      if (it == test.bytes.end()) return std::nullopt;
      return CompanionBuild{it->second, test.digests.at(it->first)};
    }
  }
  for (const auto& build : kEmbeddedCompanionBuilds) {
    if (build.game_version == game_version && !build.bytes.empty()) return CompanionBuild{build.bytes, build.sha256};
  }
  return std::nullopt;
}

void set_companion_builds_for_test(std::map<std::string, std::string> builds) {
  auto& test = test_builds();
  std::lock_guard lock(test.mutex);
  test.digests.clear();
  // Digests are taken before the map is moved from on the next line.
  for (const auto& [version, bytes] : builds) test.digests[version] = sha256_hex(bytes);
  test.bytes = std::move(builds);
}

}  // namespace quendari::install
