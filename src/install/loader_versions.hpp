#pragma once
// Loader metadata that is not JSON (the NeoForge version list, installer
// checksum files), the loader-version pattern and the NeoForge ordering.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quendari::install {

inline constexpr std::uint64_t kLoaderMetadataMaxBytes = 4'194'304;

// Allow-listed before and after redirects, at most 4 MiB, UTF-8; the body text.
Result<std::string> fetch_loader_versions(const net::Client& client, std::string_view url);

// Whether a orders before b, comparing "."-separated unsigned numbers (a part
// that is not one counts as 0); a prefix orders first.
bool dotted_version_less(std::string_view a, std::string_view b);

// 1 to 120 letters, digits, '_', '.', '+' or '-'; loader versions go into
// file names and addresses only when they pass.
bool is_valid_loader_version(std::string_view version);

}  // namespace quendari::install
