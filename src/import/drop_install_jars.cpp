/*
 * Installs a batch of inspected JARs into one instance's mods folder. The command turns each token
 * back into its record, tests the whole batch against the instance's loaders, and then waits for
 * the operation lock. Only after that does install_dropped_jars() copy the files to staging and
 * pass them on to the content import. One expired token or one unsuitable JAR therefore refuses
 * the batch before a file is copied.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "content/content_import.hpp"
#include "core/clock.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "import/drop_commands.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/pending_drops.hpp"
#include "install/instance_version.hpp"
#include "install/loader_names.hpp"
#include "state/file_safety.hpp"
#include "worlds/blocking_work.hpp"

namespace quendari::import {
namespace {

constexpr std::size_t kMaxJarTokens = 30;
constexpr const char* kJarMismatch = "请选择匹配的模组实例，并确认未识别的 JAR 用途。";

// Copies the checked files into a private staging folder, then into the
// instance's mods; the staging folder goes whatever happens.
Result<std::uint64_t> install_dropped_jars(state::AppState& state, const std::vector<DroppedFile>& records,
                                           const std::string& instance_id) {
  // The fresh UUID gives each call its own folder, so removing it cannot touch another install's
  // copies.
  const auto staging = state.data_dir / "downloads" / "dropped" / new_uuid_v4();
  // The lambda catches the early returns, so the removal below runs after a failed copy as well as
  // after the import.
  auto result = [&]() -> Result<std::uint64_t> {
    // copy_dropped_file() takes a cancel flag, but this command offers no way to cancel, so the
    // flag stays unset.
    const auto never_cancelled = runtime::make_cancel_flag();
    std::vector<std::string> copies;
    for (const auto& record : records) {
      auto copy = copy_dropped_file(record, staging, never_cancelled);
      if (!copy) return fail(copy.error());
      copies.push_back(utf8_lossy(copy->native()));
    }
    // One call with the full list: if a single copy fails above, nothing reaches the mods folder.
    return content::import_content_files(state, instance_id, "mods", copies);
  }();
  (void)state::remove_tree_no_follow(staging);
  return result;
}

}  // namespace

Result<nlohmann::ordered_json> drop_install_jars_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto tokens = args.at("tokens").get<std::vector<std::string>>();
  const auto instance_id = args.at("id").get<std::string>();
  const bool allow_unknown = args.at("allowUnknown").get<bool>();
  if (tokens.empty() || tokens.size() > kMaxJarTokens) return fail("一次请选择 1–30 个 JAR。");
  auto drops = import_runtime(ctx.app);
  if (!drops) return fail(drops.error());
  auto& state = *ctx.state;
  // One reading of the clock serves all tokens, so they are judged for expiry at the same moment.
  const std::uint64_t now = unix_secs_from(state.clock->now());
  std::vector<DroppedFile> records;
  for (const auto& token : tokens) {
    auto record = get_pending_drop(**drops, token, now);
    if (!record) return fail(record.error());
    records.push_back(std::move(*record));
  }
  auto context = install::instance_mod_context(state, instance_id);
  if (!context) return fail(context.error());
  // An instance without loaders is refused outright. allow_unknown does not replace the loader
  // test; an unrecognised JAR has to pass both.
  const bool fits = !context->loaders.empty() && std::ranges::all_of(records, [&](const DroppedFile& record) {
    return record.kind == "jar" && install::mod_loader_accepted(record.loaders, context->loaders) &&
           (!record.unknown_jar || allow_unknown);
  });
  if (!fits) return fail(kJarMismatch);

  // Held until the function returns, so it covers the staging, the import and the clean-up.
  auto held = state.operation_lock.lock();
  auto count = worlds::run_blocking<std::uint64_t>(
      [state = ctx.state, records = std::move(records), instance_id] {
        return install_dropped_jars(*state, records, instance_id);
      },
      "模组导入中断");
  if (!count) return fail(count.error());
  return *count;
}

}  // namespace quendari::import
