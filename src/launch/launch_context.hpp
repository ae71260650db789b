#pragma once
// What one launch carries from stage to stage, dropped when the launch returns.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/local_skin_service.hpp"
#include "install/library_resolution.hpp"
#include "launch/launch_options.hpp"
#include "state/records.hpp"

namespace quendari::launch {

struct LaunchContext {
  std::string instance_id;
  state::Instance instance;
  state::Database database;  // copied once; settings are read from this copy
  state::PlayerAccount account;
  Options options;
  std::filesystem::path store_root;
  std::uint32_t refresh_rate = 60;
  nlohmann::json version;
  std::string core_jar_id;
  bool offline_start = false;
  bool online = false;
  std::vector<install::DownloadItem> downloads;
  std::vector<std::filesystem::path> class_path;  // the game JAR last once checked
  std::vector<std::filesystem::path> native_jars;
  std::filesystem::path assets_dir;
  std::string asset_index_id;
  std::filesystem::path natives_dir;

  std::uint64_t required_java = 8;
  std::filesystem::path java_executable;
  std::uint32_t heap_mb = 0;
  std::string auth_player_name;
  std::string auth_uuid;
  std::string auth_access_token = "0";
  std::string user_type = "legacy";
  std::vector<std::string> agent_args;
  std::optional<accounts::LocalSkinService> skin_service;
};

}  // namespace quendari::launch
