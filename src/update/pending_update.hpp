#pragma once
// A release handed to the updater, the package bytes that passed its checks,
// and the texts of the updater's errors.
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/updater/installer_error.hpp"
#include "update/update_check.hpp"

namespace quendari::update {

struct PendingUpdate {
  std::string version;
  std::string url;
  std::string signature;
  // The updater's configuration: the minisign public key.
  std::string public_key;
};

struct VerifiedPackage {
  PendingUpdate pending;
  std::string bytes;
};

// Nothing when the release is not newer than the running version.
Result<std::optional<PendingUpdate>> pending_update_for_release(const UpdateCheck& check,
                                                                const std::string& public_key);

std::string update_error_message(const platform::updater::InstallerError& error);

}  // namespace quendari::update
