#pragma once
// The one guarded download of the skin features: https only, the trusted skin
// hosts only, redirects only within the same host, a body bounded by the
// caller, every failure a fixed text.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

Result<std::string> fetch_trusted_skin_url(const state::AppState& state, std::string_view url, std::size_t limit);

}  // namespace quendari::accounts
