#pragma once
// Small JSON metadata documents (version manifest and version files, loader
// metadata): the public mirror first, the official address second.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "net/download_source.hpp"
#include "net/http_client.hpp"

namespace quendari::net {

// The origin of the first public game-download mirror.
inline constexpr std::string_view METADATA_MIRROR_BASE = "https://bmclapi2.bangbang93.com";
static_assert(METADATA_MIRROR_BASE.substr(8) == ALLOWED_DOWNLOAD_HOSTS[16]);

// Largest body kept; exactly this many bytes is accepted.
inline constexpr std::uint64_t METADATA_MAX_BYTES = 16777216;

struct MetadataOptions {
  std::chrono::milliseconds timeout{12000};  // each address, body included
  const Clock* clock = nullptr;              // empty: the system clock
};

// The addresses tried for `url`: its mirror (when it has one), then itself.
std::vector<std::string> metadata_candidates(std::string_view url);

// The parsed document, or one line per address tried ("{why}；来源：{address}").
Result<nlohmann::json> fetch_metadata_json(const Client& client, std::string_view url,
                                           const MetadataOptions& options = {});

}  // namespace quendari::net
