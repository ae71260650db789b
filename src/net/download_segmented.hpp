#pragma once
// The game's version jar as four byte ranges fetched at once, joined, verified
// and moved into place. Never the only way: whenever the server or a segment
// lets it down, the caller falls back to one stream.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::net {

inline constexpr std::uint64_t SEGMENTED_MIN_BYTES = 16777216;    // 16 MiB, inclusive
inline constexpr std::uint64_t SEGMENTED_MAX_BYTES = 1073741824;  // 1 GiB, inclusive
inline constexpr std::uint64_t SEGMENT_COUNT = 4;

struct SegmentLimits {
  std::chrono::milliseconds probe_timeout{5000};   // HEAD sent -> response head
  std::chrono::milliseconds head_timeout{8000};    // ranged GET sent -> response head
  std::chrono::milliseconds stall_timeout{10000};  // longest wait for the next piece
  std::chrono::milliseconds cancel_poll{120};
};

// One byte range, both ends inclusive.
struct SegmentRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t length() const { return end - start + 1; }
  bool operator==(const SegmentRange&) const = default;
};

// What the probe learnt of a server that allows the segmented way.
struct SegmentProbe {
  std::uint64_t length = 0;
  std::optional<std::string> validator;  // ETag, else Last-Modified, sent back as If-Range
};

// The probe's verdict on a HEAD answer: a 2xx status, a readable length from
// 16 MiB to 1 GiB and "Accept-Ranges: bytes"; nothing otherwise.
std::optional<SegmentProbe> segment_probe_from(const ResponseHead& head);

// The four ranges of a body of `total` bytes (total >= 4): ceil(total / 4)
// bytes each, the last one taking what is left.
std::vector<SegmentRange> segment_ranges(std::uint64_t total);

// `dest` with its extension replaced by "segment-<uuid>-<index>".
std::filesystem::path segment_file_path(const std::filesystem::path& dest, std::string_view uuid, std::size_t index);

// One attempt in detail: whether the probe accepted the server, and how the
// attempt ended (its first failure's text when it failed).
struct SegmentedOutcome {
  bool probe_accepted = false;
  Status result = ok();
};
SegmentedOutcome segmented_attempt(const Client& client, std::string_view url, const std::filesystem::path& dest,
                                   const runtime::CancelFlag& cancel, const std::string& expected_sha1,
                                   const SegmentLimits& limits = {});

// true: `dest` now holds the verified file. false: the segmented way was not
// used or failed, nothing of it is left on disk. An error only when `cancel`
// is set: the text of the first failure. The parent folder of `dest` exists.
Result<bool> download_segmented(const Client& client, std::string_view url, const std::filesystem::path& dest,
                                const runtime::CancelFlag& cancel, const std::string& expected_sha1,
                                const SegmentLimits& limits = {});

}  // namespace quendari::net
