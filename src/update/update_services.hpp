#pragma once
// What the update code reaches outside itself: its network clients, the feed,
// the signing key, the installer and the multiplayer check. The application
// sets the real ones; tests put in their own.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "platform/updater/installer_error.hpp"
#include "update/connection_candidates.hpp"

namespace quendari::update {

// The update's own time limits; tests shrink them.
struct UpdateTimeouts {
  // The feed request, whole.
  std::chrono::milliseconds feed{15000};
  // A package request, body included.
  std::chrono::milliseconds package{900000};
  // The least time between two progress reports of a download.
  std::chrono::milliseconds progress{120};
};

struct UpdateServices {
  // The compatible (proxy-honouring) download client.
  std::function<Result<net::Client>()> compatible;
  // The other candidates, in order.
  std::function<std::vector<ConnectionCandidate>()> candidates;
  std::string feed_url;
  // Base64 of the minisign public-key file; empty: none configured.
  std::string public_key;
  // Installs verified package bytes over the install root.
  std::function<platform::updater::InstallerResult<>(std::string_view package)> install;
  // Whether a room, a join or a hosted server is active.
  std::function<bool()> multiplayer_active;
  UpdateTimeouts timeouts;
};

UpdateServices default_update_services();

}  // namespace quendari::update
