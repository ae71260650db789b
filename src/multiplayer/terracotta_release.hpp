#pragma once
// The one reviewed release of the outside connection tool this build may
// install: its archive and the members taken from it (the first is the
// executable), each with its exact size and SHA-256. The record is compiled
// in from a build setting; this tree ships none, so enhanced direct rooms are
// refused before anything is downloaded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kNoReviewedTool = "此版本未包含已审核的增强直连组件；请使用中继、手动直连或点对点。";
// The tool version the launcher speaks to, reported even without a record.
inline constexpr const char* kToolVersion = "0.4.2";
inline constexpr const char* kToolPlatform = "linux-x86_64";

struct PinnedFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  bool operator==(const PinnedFile&) const = default;
};

struct TerracottaRelease {
  std::string version;
  std::string library_version;  // what the tool must report as its network library
  std::string platform;
  std::string archive_name;
  std::string archive_url;
  std::uint64_t archive_size = 0;
  std::string archive_sha256;
  std::vector<PinnedFile> members;  // the executable first
  bool operator==(const TerracottaRelease&) const = default;
};

// A record in its JSON form, checked: every field present with its type,
// digests as lower-case hexadecimal, member names plain file names, at least
// one member, the platform of this build.
Result<TerracottaRelease> parse_terracotta_release(std::string_view json);

// The record this process may install, if any. In builds with test hooks the
// file named by QUENDARI_TERRACOTTA_PIN replaces the compiled-in one.
std::optional<TerracottaRelease> pinned_terracotta_release();

#ifdef QUENDARI_TEST_HOOKS
// Replaces the record for this process (nothing: none).
void set_pinned_terracotta_release(std::optional<TerracottaRelease> release);
#endif

}  // namespace quendari::multiplayer
