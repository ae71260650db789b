#pragma once
// The fixed texts every backup key, signature and sealed text is bound to.
// They are part of every stored backup and every registration: changing one
// makes all existing backups unreadable. Never edit them.
#include <string_view>

namespace quendari::backup {

// First line of the hashed machine identity.
inline constexpr std::string_view kDeviceLabel = "app.tolvaren.backup.device";
// First line of the hashed device id.
inline constexpr std::string_view kIdentityLabel = "tolvaren.id.v1";
// HKDF info of the Ed25519 signing key.
inline constexpr std::string_view kSigningLabel = "sign.v1";
// First line of the signed sign-in challenge.
inline constexpr std::string_view kAuthenticationLabel = "tolvaren.auth.v1";
// First line of the signed registration.
inline constexpr std::string_view kRegistrationLabel = "tolvaren.register.v1";
// HKDF info of the key that seals manifests and previews.
inline constexpr std::string_view kManifestKeyLabel = "manifest.v1";
// Start of the associated data of a sealed text.
inline constexpr std::string_view kManifestContextLabel = "tolvaren.manifest.v1";
// HKDF info prefix of an object password (the file's SHA-256 follows).
inline constexpr std::string_view kFileLabel = "file.v1:";

}  // namespace quendari::backup
