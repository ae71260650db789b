#pragma once
// The RSA key this machine signs offline players' textures with. Made once,
// kept private in skins/local-profile-key.pem; only its public half leaves
// the machine, as the local skin service's signature key. Blocking: run on a
// blocking worker.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::accounts {

struct ProfileKey {
  std::filesystem::path path;
  std::string public_pem;  // SubjectPublicKeyInfo, line feeds
};

// Creates the key when nothing is at `path` yet. Creation is serialised in
// this process and the file never replaces another, so concurrent first
// starts (threads or processes) all end up with the one key on disk.
Result<ProfileKey> load_or_create_profile_key(const std::filesystem::path& path);

// RSASSA-PKCS1-v1_5 with SHA-1 over the bytes of `value`, in standard Base64.
Result<std::string> sign_textures(const std::filesystem::path& key_path, std::string_view value);

}  // namespace quendari::accounts
