#pragma once
// check_software_update: the feed through the compatible client, and on a
// network failure through every other connection candidate at once.
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "update/connection_candidates.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

// Where the check's clients and feed come from; tests put in their own.
struct CheckSources {
  std::function<Result<net::Client>()> compatible;
  std::function<std::vector<ConnectionCandidate>()> candidates;
  std::string feed_url;
};

CheckSources default_check_sources();

Result<UpdateCheck> check_software_update(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime,
                                          const CheckSources& sources);

}  // namespace quendari::update
