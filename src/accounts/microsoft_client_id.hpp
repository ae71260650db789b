#pragma once
// Which Microsoft public-client application the launcher signs in as. There is
// none built into the source: the user's own id from the settings, else the
// one a build was configured with (empty by default).
#include <optional>
#include <string>

#include "state/records.hpp"

namespace quendari::accounts {

// The settings value as stored when it is not blank, else the build's id.
std::string effective_microsoft_client_id(const state::Settings& settings);

// Replaces the build's id (nothing: back to the configured one).
void set_builtin_microsoft_client_id_for_testing(std::optional<std::string> id);

}  // namespace quendari::accounts
