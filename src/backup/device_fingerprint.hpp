#pragma once
// The backup identity of this machine: a hash of its hardware identity. The
// device key lives in the credential store under "backup-master-" + fingerprint.
#include <chrono>
#include <functional>
#include <string>

#include "backup/backup_labels.hpp"
#include "core/result.hpp"
#include "core/timeouts.hpp"
#include "platform/machine_identity.hpp"

namespace quendari::backup {

inline constexpr const char* kIdentityUnreadable = "无法读取 Linux 设备绑定标识";
inline constexpr const char* kNoValidUuid = "设备没有有效 SMBIOS UUID，不能建立设备绑定";
inline constexpr const char* kDeviceKeyPrefix = "backup-master-";

// Lower-case hexadecimal SHA-256 of: label, LF, UUID (trimmed, as read), LF,
// serial (trimmed). The UUID must be a real one: 32 hex digits, the hyphenated
// form, that form in braces or after "urn:uuid:"; never all zeros or all F.
Result<std::string> fingerprint_from_identity(const platform::MachineIdentity& identity);

// Reads the machine's identity (bounded by `limit`) and hashes it. Not cached:
// every call reads again.
Result<std::string> device_fingerprint(std::chrono::milliseconds limit = Timeouts{}.device_fingerprint);

// Where the fingerprint comes from; tests give a fixed one.
using FingerprintSource = std::function<Result<std::string>()>;

}  // namespace quendari::backup
