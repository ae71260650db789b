#include <openssl/evp.h>

#include <array>

#include "accounts/auth_discovery.hpp"

namespace quendari::accounts {

std::filesystem::path auth_server_cache_path(const std::filesystem::path& data_dir, std::string_view api_root) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(api_root.data(), api_root.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < length; ++i) {
    name += hex[digest[i] >> 4];
    name += hex[digest[i] & 0xF];
  }
  return data_dir / "cache" / "auth-servers" / (name + ".json");
}

}  // namespace quendari::accounts
