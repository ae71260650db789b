#pragma once
// Checks one downloaded object against its record and decrypts it into a new
// file: the archive's hash, one "payload" entry of the recorded size, the
// device's password, and the plaintext's size and hash.
#include <filesystem>

#include "backup/device_key.hpp"
#include "backup/manifest.hpp"
#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::backup {

inline constexpr const char* kRestoreCancelled = "已取消恢复";
inline constexpr const char* kObjectHashMismatch = "加密存档校验失败";
inline constexpr const char* kObjectNotOneEntry = "单文件存档包结构错误";
inline constexpr const char* kObjectWrongDevice = "此设备无法解密存档文件";
inline constexpr const char* kObjectEntryInvalid = "存档文件大小或结构无效";
inline constexpr const char* kObjectReadFailed = "存档密码或完整性验证失败";
inline constexpr const char* kPlaintextTooLarge = "解压大小超限";
inline constexpr const char* kPlaintextMismatch = "解压后存档校验失败";

Status restore_backup_object(const std::filesystem::path& object_file, const FileRecord& record, const DeviceKey& key,
                             const runtime::CancelFlag& cancel, const std::filesystem::path& destination);

}  // namespace quendari::backup
