#pragma once
// The loader step of an installation: puts the mod loader's version record in
// the version store and answers the identifier the instance will launch.
// Fabric and Quilt publish records; Forge and NeoForge ship an installer that
// is verified against its published SHA-1 and run headless on Java.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr const char* kFabricMetaRoot = "https://meta.fabricmc.net/v2";
inline constexpr const char* kQuiltMetaRoot = "https://meta.quiltmc.org/v3";
inline constexpr const char* kForgePromotionsUrl =
    "https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json";
inline constexpr const char* kForgeMavenRoot = "https://maven.minecraftforge.net/net/minecraftforge/forge";
inline constexpr const char* kNeoForgeMavenRoot = "https://maven.neoforged.net/releases/net/neoforged/neoforge";

struct LoaderRequest {
  std::filesystem::path root;  // the version store
  std::string game;            // the game's version identifier
  std::string key;             // "vanilla", "fabric", "quilt", "forge", "neoforge"
  std::optional<std::string> version;
  std::string job_id;
};

Result<std::string> install_loader(platform::AppHandle& app, state::AppState& state, const LoaderRequest& request,
                                   const nlohmann::json& game_record, const runtime::CancelFlag& cancel);

// The steps behind it, one file each.
Result<std::string> install_loader_profile(state::AppState& state, const LoaderRequest& request);
struct LoaderInstaller {
  std::string url;        // where the installer jar comes from
  std::string file_name;  // its name under downloads/loaders
};
Result<LoaderInstaller> pick_forge_installer(state::AppState& state, const LoaderRequest& request);
Result<LoaderInstaller> pick_neoforge_installer(state::AppState& state, const LoaderRequest& request);
// Downloads and verifies the installer; its path and the identifier it creates.
struct FetchedInstaller {
  std::filesystem::path jar;
  std::string version_id;
};
Result<FetchedInstaller> fetch_loader_installer(state::AppState& state, const LoaderRequest& request,
                                                const LoaderInstaller& installer, const runtime::CancelFlag& cancel);
// launcher_profiles.json in the store root, written only when missing.
Status ensure_launcher_profiles(const std::filesystem::path& root);
inline constexpr const char* kLauncherProfilesText = R"({"clientToken":"tolvaren","profiles":{},"selectedProfile":""})";
// Runs the installer with `java` against the store and judges the outcome.
Result<std::string> run_loader_installer(state::AppState& state, const LoaderRequest& request,
                                         const std::filesystem::path& java, const FetchedInstaller& installer,
                                         const runtime::CancelFlag& cancel);

// The Java major a game record asks for: javaVersion.majorVersion, else 8.
std::uint64_t required_java_major(const nlohmann::json& game_record);

}  // namespace quendari::install
