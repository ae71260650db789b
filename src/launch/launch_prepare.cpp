/*
 * Fills a LaunchContext with what starting a game needs and, apart from the companion mod, stops
 * with a message at the first step that fails. The steps hand results on through the context, so
 * their order matters: store_root and version must be set before libraries and assets are looked
 * at, and downloads and online before complete_libraries. Native libraries are unpacked last, once
 * the files are known to be present.
 */
#include "launch/launch_prepare.hpp"

#include <fstream>

#include <fmt/format.h>
#include <re2/re2.h>

#include "accounts/account_list.hpp"
#include "install/companion_mod.hpp"
#include "install/instance_version.hpp"
#include "install/version_files.hpp"
#include "install/version_resolve.hpp"
#include "launch/launch_defaults.hpp"
#include "launch/library_completion.hpp"
#include "launch/natives.hpp"
#include "state/app_http_client.hpp"
#include "net/online_probe.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::launch {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kAssetIndexLimit = 16 * 1024 * 1024;

// The lock is given up on return, so the answer can go out of date; prepare_launch makes another
// running check before it applies option defaults.
Status ensure_not_listed_as_running(state::AppState& state, const std::string& id) {
  auto processes = state.processes.lock();
  if (!processes) return fail(kProcessLockFailed);
  if ((*processes)->contains(id)) return fail(kAlreadyRunning);
  return ok();
}

// Copies the configuration while locked and looks up the account in the copy, so the lock is free
// by then and later changes to the configuration do not reach ctx.database.
Status copy_database_and_account(state::AppState& state, LaunchContext& ctx) {
  {
    auto config = state.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    ctx.database = **config;
  }
  auto account = accounts::active_account(ctx.database);
  if (!account) return fail(account.error());
  ctx.account = *account;
  return ok();
}

// Also sets ctx.store_root, which the library and asset steps rely on.
Result<install::ResolvedVersion> resolve_instance_version(const state::AppState& state, LaunchContext& ctx) {
  ctx.store_root = install::version_store_root(state, ctx.instance);
  return install::resolve_version_json(ctx.store_root, ctx.instance.version);
}

// Null means that no client could be built; prepare_launch then counts as offline, and library
// completion fails with its own message.
std::shared_ptr<const net::Client> shared_client(const state::AppState& state) {
  if (state.http_client) return state.http_client;
  auto built = state::app_http_client(state);
  if (!built) return nullptr;
  return std::make_shared<const net::Client>(std::move(*built));
}

// Looks at whether a file exists, not at its content; a failed lookup counts as missing. An
// instance that is not managed is refused even when online, so nothing is downloaded for it here.
Status complete_libraries(const state::AppState& state, LaunchContext& ctx) {
  std::vector<install::DownloadItem> missing;
  for (const auto& item : ctx.downloads) {
    std::error_code ec;
    if (!fs::exists(item.path, ec)) missing.push_back(item);
  }
  if (missing.empty()) return ok();
  if (!ctx.instance.managed)
    return fail("导入实例缺少运行依赖。请先在原启动器补全，或复制导入为托管实例后重试；来源目录未修改。");
  if (!ctx.online)
    return fail(fmt::format("缺少 {} 个运行依赖，请联网后再次启动，启动器会自动补齐；存档与模组会保留。", missing.size()));
  auto client = shared_client(state);
  if (!client) return fail("运行依赖补齐未完成：无法创建下载连接。联网后再次启动即可重试，存档与模组已保留。");
  return download_missing_libraries(std::move(client), std::move(missing));
}

// Takes assetIndex.id first, then the assets string, then "legacy". With
// {"assetIndex":{"id":"5"},"assets":"1.19"} the result is "5"; if that id were not a string, it
// would be "1.19".
std::string asset_index_of(const nlohmann::json& version) {
  if (auto it = version.find("assetIndex"); it != version.end() && it->is_object()) {
    if (auto id = it->find("id"); id != it->end() && id->is_string()) return id->get<std::string>();
  }
  if (auto it = version.find("assets"); it != version.end() && it->is_string()) return it->get<std::string>();
  return "legacy";
}

}  // namespace

// Needs ctx.store_root and ctx.version, and sets assets_dir and asset_index_id. Asset files are
// checked for presence, not hashed.
Status check_launch_assets(LaunchContext& ctx) {
  auto assets_dir = state::confine_relative_path(ctx.store_root, "assets");
  if (!assets_dir) return fail(assets_dir.error());
  ctx.assets_dir = *assets_dir;
  ctx.asset_index_id = asset_index_of(ctx.version);
  auto index_path = state::confine_relative_path(ctx.store_root, "assets/indexes/" + ctx.asset_index_id + ".json");
  if (!index_path) return fail(index_path.error());
  std::error_code ec;
  if (!fs::exists(*index_path, ec)) return fail("资源索引缺失，无法离线启动。请先补全实例。");

  std::ifstream in(*index_path, std::ios::binary);
  if (!in) return fail("无法读取资源索引");
  std::string text;
  char block[65536];
  // The last, short read fails but still delivers bytes, which is why gcount is tested too: 100000
  // bytes come as 65536, then 34464, then 0. Checking after each block keeps the text at most one
  // block past the limit.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kAssetIndexLimit) return fail("资源索引超过大小限制。");
  }
  if (in.bad()) return fail("无法读取资源索引");
  const auto index = nlohmann::json::parse(text, nullptr, false);
  if (index.is_discarded()) return fail("资源索引损坏，请补全实例");
  const auto objects = index.find("objects");
  if (objects == index.end() || !objects->is_object()) return fail("资源索引结构无效");

  static const RE2 kHash("[a-f0-9]{40}");
  const fs::path objects_dir = ctx.store_root / "assets" / "objects";
  for (const auto& item : objects->items()) {
    const auto& entry = item.value();
    const auto hash = entry.is_object() ? entry.find("hash") : entry.end();
    if (!entry.is_object() || hash == entry.end() || !hash->is_string()) return fail("资源哈希缺失");
    const auto& text_hash = hash->get_ref<const std::string&>();
    // The pattern must come first: it guarantees 40 hex digits before the hash becomes part of a
    // path. A hash starting with ab is looked up in objects/ab under its full name.
    if (!RE2::FullMatch(text_hash, kHash) || !fs::exists(objects_dir / text_hash.substr(0, 2) / text_hash, ec))
      return fail("资源文件不完整，无法离线启动。请先联网补全实例。");
  }
  return ok();
}

Status prepare_launch(platform::AppHandle& app, state::AppState& state, const LaunchEnvironment& env,
                      LaunchContext& ctx) {
  Q_TRY(ensure_not_listed_as_running(state, ctx.instance_id));
  auto instance = state::instance_by_id(state, ctx.instance_id);
  if (!instance) return fail(instance.error());
  ctx.instance = *instance;
  Q_TRY(copy_database_and_account(state, ctx));

  // The companion mod is a convenience: whatever happens to it, the game starts.
  if (ctx.instance.auto_tolvaren_game && install::is_fabric_instance(ctx.instance.loader))
    (void)install::install_companion_mod(state, ctx.instance_id, runtime::make_cancel_flag());

  auto options = load_launch_options(state, ctx.instance_id);
  if (!options) return fail(options.error());
  ctx.options = std::move(*options);

  // This first result only gives the defaults step its jar name. The version is resolved again
  // afterwards, and that second result is the one kept in the context.
  auto first = resolve_instance_version(state, ctx);
  if (!first) return fail(first.error());
  ctx.refresh_rate = usable_refresh_rate(env.refresh_rate ? env.refresh_rate() : std::nullopt);
  Q_TRY(state::ensure_instance_not_running(state, ctx.instance_id));
  Q_TRY(apply_launcher_option_defaults(app, state, ctx, first->jar));

  auto resolved = resolve_instance_version(state, ctx);
  if (!resolved) return fail(resolved.error());
  ctx.version = std::move(resolved->json);
  ctx.core_jar_id = std::move(resolved->jar);

  // An unset callback means no switch. With the offline switch no probe is made; without it,
  // having no client also counts as offline.
  const auto first_argument = env.first_process_argument ? env.first_process_argument() : std::nullopt;
  ctx.offline_start = first_argument && *first_argument == kLaunchOfflineSwitch;
  if (ctx.offline_start) {
    ctx.online = false;
  } else {
    auto client = shared_client(state);
    ctx.online = client && net::probe_online(*client);
  }

  auto libraries = install::resolve_libraries(ctx.store_root, ctx.version);
  if (!libraries) return fail(libraries.error());
  ctx.downloads = std::move(libraries->downloads);
  ctx.class_path = std::move(libraries->classpath);
  ctx.native_jars = std::move(libraries->natives);
  Q_TRY(complete_libraries(state, ctx));

  auto game_jar = install::version_file_path(ctx.store_root, ctx.core_jar_id, "jar");
  if (!game_jar) return fail(game_jar.error());
  // The JVM searches the class path in order, so the libraries come before the game jar.
  ctx.class_path.push_back(*game_jar);
  if (!launch_files_present(ctx.class_path, ctx.native_jars))
    return fail("实例文件不完整。请联网重新安装，或在原启动器中补全后再导入。");

  Q_TRY(check_launch_assets(ctx));

  ctx.natives_dir = state.data_dir / "runtime" / ctx.instance_id / "natives";
  auto extraction = spawn_natives_extraction(ctx.native_jars, ctx.natives_dir);
  // get() hands back the extraction's own status; a standard exception thrown out of it is turned
  // into a failure too, so the caller gets both in the same form.
  try {
    Q_TRY(extraction.get());
  } catch (const std::exception& error) {
    return fail(fmt::format("原生库解压任务失败：{}", error.what()));
  }
  return ok();
}

}  // namespace quendari::launch
