#pragma once
// The commands that talk to the backup service: enrolment and the jobs.
#include <nlohmann/json_fwd.hpp>

#include "backup/device_fingerprint.hpp"
#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::backup {

inline constexpr const char* kBackupUrlFixed = "云存档服务地址由发行方固定，不能修改。";
inline constexpr const char* kEnrolCodeTooLong = "登记参数过长";
inline constexpr const char* kSettingsLockFailed = "设置锁定失败";
inline constexpr const char* kIndexSendFailed = "云备份连接失败";
inline constexpr const char* kWaitForRunningTask = "请等待正在运行的任务完成";
inline constexpr std::size_t kEnrolCodeMaxBytes = 128;

// The machine's fingerprint source, replaceable for the commands' tests.
state::CommandHandler backup_enroll_command(FingerprintSource fingerprint);
state::CommandHandler backup_start_command(FingerprintSource fingerprint);
state::CommandHandler backup_restore_command(FingerprintSource fingerprint);
state::CommandHandler backup_index_command(FingerprintSource fingerprint);
state::CommandHandler backup_delete_command(FingerprintSource fingerprint);

}  // namespace quendari::backup
