/*
 * Answers the scan command and turns an import request into a background job. The import reads the
 * request, checks the count and mode, looks the keys up in the runtime's scan store and refuses
 * unsuitable candidates, all before the job starts. Those errors therefore come back as the
 * command's own answer, while later ones belong to the job.
 */
#include "import/external_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "import/external_import.hpp"
#include "import/external_scan.hpp"
#include "import/import_runtime.hpp"
#include "state/command_rejections.hpp"
#include "worlds/file_job.hpp"

namespace quendari::import {
namespace {

constexpr const char* kCommand = "import_external_instances";

struct Request {
  std::vector<std::string> keys;
  std::string mode;
};

// The shell's own wording for a request it cannot read.
Result<Request> read_request(const nlohmann::json& value) {
  auto refuse = [](std::string detail) { return fail(state::invalid_args_text("request", kCommand, detail)); };
  if (!value.is_object()) return refuse(state::invalid_type_detail(value, "struct Request"));
  Request request;
  auto keys = value.find("keys");
  if (keys == value.end()) return refuse("missing field `keys`");
  if (!keys->is_array()) return refuse(state::invalid_type_detail(*keys, "a sequence"));
  // The first key that is not a string ends the reading. An empty list and repeated keys pass
  // here; the caller checks the count.
  for (const auto& key : *keys) {
    if (!key.is_string()) return refuse(state::invalid_type_detail(key, "a string"));
    request.keys.push_back(key.get<std::string>());
  }
  auto mode = value.find("mode");
  if (mode == value.end()) return refuse("missing field `mode`");
  if (!mode->is_string()) return refuse(state::invalid_type_detail(*mode, "a string"));
  request.mode = mode->get<std::string>();
  return request;
}

}  // namespace

Result<nlohmann::ordered_json> scan_external_instances(state::AppContext& ctx, const nlohmann::json& args) {
  std::optional<std::string> source;
  // A missing or non-string source is not an error: the scan then runs with no source given.
  if (auto it = args.find("source"); it != args.end() && it->is_string()) source = it->get<std::string>();
  return scan_external_sources(ctx.app, *ctx.state, source);
}

Result<nlohmann::ordered_json> import_external_instances(state::AppContext& ctx, const nlohmann::json& args) {
  // Needs `args` to hold "request", since at() throws without it; read_request judges only the
  // value.
  auto request = read_request(args.at("request"));
  if (!request) return fail(std::move(request.error()));
  // With a maximum of 10, both 0 and 11 keys are refused. Only the two exact mode words pass,
  // which lets the next step treat everything but "copy" as a reference.
  if (request->keys.empty() || request->keys.size() > kMaxImportCandidates ||
      (request->mode != "copy" && request->mode != "reference")) {
    return fail(kBadSelection);
  }
  const ImportMode mode = request->mode == "copy" ? ImportMode::copy : ImportMode::reference;
  auto runtime = ctx.app.state<ImportRuntime>();
  if (!runtime) return fail("来源记录读取失败");
  auto chosen = runtime->scan_store.select(request->keys, unix_secs_from(ctx.state->clock->now()));
  if (!chosen) return fail(std::move(chosen.error()));
  // One candidate that is not ready refuses the whole selection, so no job starts with a part of
  // it.
  for (const auto& c : *chosen) {
    if (!c.ready) return fail("部分来源缺少核心文件，请先在原启动器补全。");
  }
  if (mode == ImportMode::reference) {
    for (const auto& c : *chosen) {
      if (!c.reference_allowed) return fail("所选实例使用版本隔离，请选择复制方式以保留独立存档和模组。");
    }
  }
  auto state = ctx.state;
  platform::AppHandle& app = ctx.app;
  auto job_id = worlds::start_file_job(
      state, app, {kStepCheckSources, kStepCopyInstances, kStepRefreshList},
      {"实例导入已取消", "其他启动器实例导入未完成", "导入任务意外中断，来源文件保留。", kImportCancelled},
      [state, &app, candidates = std::move(*chosen), mode](const std::string& job, const runtime::CancelFlag& cancel) {
        return import_external_copy(app, *state, candidates, mode, cancel, job);
      });
  if (!job_id) return fail(std::move(job_id.error()));
  return nlohmann::ordered_json(*job_id);
}

}  // namespace quendari::import
