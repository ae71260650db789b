#pragma once
// Puts one remote file on disk: the launcher's one way of downloading a file.
// The file gets its final name only when complete and, when a digest is
// known, verified; a present and correct file costs no request at all.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/timeouts.hpp"
#include "net/http_client.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::net {

// Largest file; exactly this many bytes is allowed.
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = 1073741824;

struct DownloadLimits {
  std::chrono::milliseconds head_timeout{8000};    // request sent -> response head
  std::chrono::milliseconds stall_timeout{10000};  // longest wait for the next body piece
  std::chrono::seconds slow_window{10};            // slow-source window, whole seconds
  std::uint64_t slow_floor_per_second = 32768;     // bytes per whole second of the window
  std::uint64_t max_bytes = MAX_DOWNLOAD_BYTES;
  std::chrono::milliseconds cancel_poll{120};

  static DownloadLimits from(const Timeouts& timeouts);
};

// Downloads `url` into `dest`. With `expected_sha1` (40 lower-case hex
// characters) the received bytes must match it. Cancellation answers "已取消下载。".
Status download_file(const Client& client, std::string_view url, const std::filesystem::path& dest,
                     const runtime::CancelFlag& cancel, const std::optional<std::string>& expected_sha1,
                     const DownloadLimits& limits = {});

// The sibling a transfer writes to: `dest` with its extension replaced by
// "part-" and `uuid` (or ".part-<uuid>" appended when it has none).
std::filesystem::path download_temp_path(const std::filesystem::path& dest, std::string_view uuid);

// Whether `dest` is a game version jar (versions/<id>/<name>.jar) downloaded
// with a digest, which first goes the segmented way.
bool wants_segmented_download(const std::filesystem::path& dest, const std::optional<std::string>& expected_sha1);

}  // namespace quendari::net
