#pragma once
// A mod record as a plain JSON value (members in byte order at every level),
// for the documents handed to the AI service.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "content/local_mod.hpp"

namespace quendari::content {

// The eleven members; absent values null; "update" null or its three members.
nlohmann::json local_mod_value(const LocalMod& mod);

// The first `limit` records, in order.
nlohmann::json local_mod_values(const std::vector<LocalMod>& mods, std::size_t limit);

}  // namespace quendari::content
