#pragma once
// This machine's cloud-backup identity: a random seed kept in the credential
// store under "backup-master-" + fingerprint, and everything derived from it
// (signing key, device id, manifest key, object passwords). Only the
// fingerprint, the device id, the public key and signatures leave the machine.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "backup/device_fingerprint.hpp"
#include "backup/wiped_bytes.hpp"
#include "core/result.hpp"

namespace quendari::backup {

inline constexpr const char* kKeychainUnavailable = "无法访问本机钥匙串，请解锁或允许访问；不会替换已有备份密钥。";
inline constexpr const char* kNotEnrolled = "本机尚未登记云备份，或设备密钥已丢失。其他电脑不能恢复此设备的存档。";
inline constexpr const char* kSeedUnavailable = "无法生成备份密钥";
inline constexpr const char* kSeedDamaged = "本机备份密钥损坏";
inline constexpr const char* kSeedBadLength = "本机备份密钥长度无效";

struct DeviceKey {
  std::string fingerprint;  // 64 lower-case hex digits
  std::string device_id;    // 64 lower-case hex digits
  Key32 seed;
};

// The Ed25519 key pair of the device; only the public half is kept here, the
// private half is derived again for every signature.
struct SigningPublicKey {
  std::array<unsigned char, 32> bytes{};
  std::string base64() const;
};

// The stored seed, created on first enrolment only (`create`); an existing
// seed is never replaced. Failures of the store never create a seed.
Result<DeviceKey> load_device_key(bool create, const FingerprintSource& fingerprint = [] {
  return device_fingerprint();
});

// The device id of a seed and fingerprint: SHA-256 of identity label, LF,
// fingerprint, LF, base64 public key.
Result<DeviceKey> device_key_from_seed(std::string fingerprint, const Key32& seed);

// HKDF-SHA-256 (RFC 5869). Empty salt and info are allowed.
Status hkdf_sha256(std::span<const unsigned char> salt, std::span<const unsigned char> ikm,
                   std::span<const unsigned char> info, std::span<unsigned char> out);

// HKDF with the fingerprint text as salt, the seed as input and `label` as info.
Result<Key32> derive_backup_key(const DeviceKey& key, std::string_view label);

// Ed25519 from a 32-byte private seed (RFC 8032).
Result<SigningPublicKey> ed25519_public_key(const Key32& private_seed);
Result<std::string> ed25519_sign(const Key32& private_seed, std::string_view message);  // 64 bytes

Result<SigningPublicKey> backup_signing_key(const DeviceKey& key);
// Base64 of the Ed25519 signature of the text's bytes (88 characters).
Result<std::string> sign_backup_message(const DeviceKey& key, std::string_view text);

}  // namespace quendari::backup
