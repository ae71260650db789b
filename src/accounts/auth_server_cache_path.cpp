/*
 * Names a server's cache file by digest, which keeps the URL's slashes and colons out of the path.
 */
#include "accounts/auth_discovery.hpp"
#include "core/digest_hex.hpp"

namespace quendari::accounts {

std::filesystem::path auth_server_cache_path(const std::filesystem::path& data_dir, std::string_view api_root) {
  return data_dir / "cache" / "auth-servers" / (sha256_hex(api_root) + ".json");
}

}  // namespace quendari::accounts
