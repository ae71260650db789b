#pragma once
// Registers this device's public key with the backup service: the one request
// made without a sign-in (its Authorization is "Bearer " and nothing more).
#include <string>
#include <string_view>

#include "backup/device_key.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::backup {

Status backup_register(const state::AppState& state, std::string url, const DeviceKey& key, std::string_view code);

}  // namespace quendari::backup
