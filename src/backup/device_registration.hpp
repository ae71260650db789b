#pragma once
// Registers this device's public key with the backup service: the one request
// made without a sign-in (its Authorization is "Bearer " and nothing more).
#include <optional>
#include <string>
#include <string_view>

#include "backup/device_key.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::backup {

// `code`: the enrolment code; none leaves the member out (the assistant's
// registration before a backup).
Status backup_register(const state::AppState& state, std::string url, const DeviceKey& key,
                       std::optional<std::string_view> code);

}  // namespace quendari::backup
