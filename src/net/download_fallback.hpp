#pragma once
// The download the rest of the launcher calls: one official address becomes a
// short list of sources (public mirrors first when a digest protects the
// file), recently failing sources go last, and each is tried in turn.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "net/download_file.hpp"
#include "net/http_client.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::net {

// The sources for `url`, in the order of the candidate rules, before
// reordering by failures. Mirrors only when the file has a digest.
std::vector<std::string> download_candidates(std::string_view url, bool has_expected_sha1);

// Whether a failure text is one a second try over the compatible client may cure.
bool wants_compatible_retry(std::string_view failure);

// Seams for tests; the defaults are the process's own.
struct FallbackOptions {
  DownloadLimits limits{};
  std::function<Result<Client>()> compatible_client{};  // empty: shared_download_client
  const Clock* clock = nullptr;                         // empty: the system clock
};

// Downloads `url` (or one of its mirrors) into `dest`. On failure the text is
// either the cancelled source's own text or the summary of every source.
Status download_with_fallback(const Client& client, std::string_view url, const std::filesystem::path& dest,
                              const runtime::CancelFlag& cancel, const std::optional<std::string>& expected_sha1,
                              const FallbackOptions& options = {});

}  // namespace quendari::net
