#pragma once
// Installing one Modrinth project from the catalogue into an instance, with
// the required dependencies it lacks: a job that resolves every version
// first, downloads and verifies every file into a staging folder, and only
// then copies them in, never over an existing file.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "content/catalog_kinds.hpp"
#include "content/local_mod.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

inline constexpr const char* kResolveStep = "查找兼容版本和必要依赖";
inline constexpr const char* kInstallStep = "下载、校验并安装内容";
inline constexpr const char* kInstallUnfinished = "内容安装未完成";
inline constexpr std::size_t kMaxProjectBytes = 100;
inline constexpr std::size_t kMaxResolvedProjects = 40;

// Whether the text holds a byte other than an ASCII letter, digit, "-" or "_".
bool check_project_id(std::string_view text);

// Command `mod_catalog_install` {id, project, kind?}: the job identifier once
// the job is registered and its task started.
Result<nlohmann::ordered_json> mod_catalog_install_command(state::AppContext& ctx, const nlohmann::json& args);

// The job body; it reports only through the job and always ends it.
void mod_catalog_install_task(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                              const std::string& instance_id, const std::string& project, const std::string& kind,
                              const std::string& job_id, const runtime::CancelFlag& cancel);

// Test seam: runs once every file is downloaded, before the last cancel test
// (empty: nothing).
void set_after_downloads_hook(std::function<void()> hook);

// The version records to install, in resolution order (the requested project
// first); empty when everything wanted is installed already.
Result<std::vector<nlohmann::json>> resolve_catalog_versions(const net::Client& client, const CatalogContext& context,
                                                             std::string_view kind, const std::string& project,
                                                             const std::vector<LocalMod>& installed,
                                                             const runtime::CancelFlag& cancel);

// Refuses when a resolved version declares an incompatibility with an enabled
// installed entry or with another resolved version.
Status check_declared_incompatibilities(const std::vector<nlohmann::json>& resolved,
                                        const std::vector<LocalMod>& installed);

}  // namespace quendari::content
