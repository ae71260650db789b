#pragma once
// minisign signatures of update packages. The key is the base64 text of a
// minisign public-key file; a signature the base64 text of a .minisig file.
// The trusted comment must name the version it was signed for as the one
// tab-separated field "version:<v>".
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/updater/installer_error.hpp"

namespace quendari::platform::updater {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 of the package
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

InstallerResult<MinisignKey> parse_minisign_key(std::string_view base64_file);
InstallerResult<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// The configured key: the build's, or in test-hooks builds the environment's
// QUENDARI_UPDATE_PUBLIC_KEY when set. Empty when none is configured.
std::string updater_public_key();

// Checks the package bytes against the signature, the key and the version.
InstallerResult<> verify_package(std::string_view public_key, std::string_view signature, std::string_view version,
                                 std::string_view package);

// The same over a package read piece by piece: `read` calls its argument with
// each piece and answers false when reading failed. A prehashed signature is
// checked while reading; the older form needs the whole package.
using PieceReader = std::function<bool(const std::function<void(std::string_view)>&)>;
InstallerResult<> verify_package_stream(std::string_view public_key, std::string_view signature,
                                        std::string_view version, const PieceReader& read);

}  // namespace quendari::platform::updater
