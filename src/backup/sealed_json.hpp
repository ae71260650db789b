#pragma once
// Sealed texts: JSON encrypted and authenticated with AES-256-GCM under the
// device's manifest key, bound to this device and to one snapshot and role.
// Base64 of nonce (12) + ciphertext + tag (16).
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "backup/device_key.hpp"
#include "backup/manifest.hpp"
#include "core/result.hpp"

namespace quendari::backup {

inline constexpr const char* kSealNoCipher = "无法创建加密器";
inline constexpr const char* kSealNoRandom = "无法生成随机数";
inline constexpr const char* kSealFailed = "存档清单加密失败";
inline constexpr const char* kSealedEncoding = "存档清单编码错误";
inline constexpr const char* kSealedSize = "存档清单大小无效";
inline constexpr const char* kSealedBadKey = "密钥无效";
inline constexpr const char* kSealedNotOpened = "此存档无法在当前设备解密，或清单已损坏";

inline constexpr std::size_t kSealedMinBytes = 28;
// 20,000 records make about 4.5 MB; 12 MB decoded still fits the 16 MiB
// answer that carries the text, so every backup that uploads also restores.
inline constexpr std::size_t kSealedMaxBytes = 12'000'000;

// The preview's context is the snapshot id followed by this.
inline constexpr std::string_view kPreviewContextSuffix = ":preview";

Result<std::string> seal_manifest(const DeviceKey& key, std::string_view snapshot_id, const Manifest& manifest);
// Compact JSON, keys in ascending byte order.
Result<std::string> seal_json(const DeviceKey& key, std::string_view context, const nlohmann::json& value);
Result<nlohmann::json> open_sealed_json(const DeviceKey& key, std::string_view context, std::string_view sealed);
Result<Manifest> read_manifest(const DeviceKey& key, std::string_view snapshot_id, std::string_view sealed);

// Seals any bytes (the writers above, and tests that need odd plaintexts).
Result<std::string> seal_bytes(const DeviceKey& key, std::string_view context, std::string_view plaintext);

}  // namespace quendari::backup
