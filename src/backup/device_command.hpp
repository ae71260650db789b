#pragma once
// backup_device: this machine's fingerprint and whether its backup key is
// stored, with its two outside facts injectable.
#include <functional>
#include <string>
#include <string_view>

#include "backup/device_fingerprint.hpp"
#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::backup {

inline constexpr const char* kBackupProtection = "Secret Service + SMBIOS fingerprint; no hardware attestation";

using CredentialProbe = std::function<bool(std::string_view name)>;
state::CommandHandler backup_device_command(FingerprintSource fingerprint, CredentialProbe credential_exists);

}  // namespace quendari::backup
