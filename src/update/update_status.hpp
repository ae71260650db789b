#pragma once
// What the interface is shown about the launcher's own update.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quendari::update {

struct UpdateStatus {
  // "idle", "downloading", "verifying", "ready", "installing", "restarting" or "error"
  std::string phase = "idle";
  std::optional<std::string> version;
  bool silent_update = false;
  bool ready = false;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> error;

  bool operator==(const UpdateStatus&) const = default;
};

inline UpdateStatus idle_update_status() { return UpdateStatus{}; }

nlohmann::ordered_json update_status_json(const UpdateStatus& status);

}  // namespace quendari::update
