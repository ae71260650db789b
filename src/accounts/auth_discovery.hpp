#pragma once
// Finding an external authentication server's API root and metadata from the
// address the user typed, with the metadata kept in cache/auth-servers.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

struct AuthService {
  std::string api_root;     // normalised, ends with "/"
  nlohmann::json metadata;  // the root's answer, holding a PEM public key
};

Result<AuthService> discover_auth_service(const state::AppState& state, std::string_view server);

// <data>/cache/auth-servers/<SHA-256 of the API root text>.json
std::filesystem::path auth_server_cache_path(const std::filesystem::path& data_dir, std::string_view api_root);

}  // namespace quendari::accounts
