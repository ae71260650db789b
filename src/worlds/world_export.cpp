/*
 * Turns a request into an ExportJob and later runs it. world_export_start settles on the calling
 * side what can be refused early, namely fields, format, bounds, folders and dimension, and then
 * hands the job over by value. world_export_job takes the world lock, writes into a temporary
 * folder and places the result; ZIP has its own writer, while the two block formats go through
 * export_blocks. That function repeats the bounds and dimension checks, since the job runs later
 * than the command. The cancel flag is passed down and also tested between steps.
 */
#include "worlds/world_export.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "state/command_rejections.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "worlds/archive_export.hpp"
#include "worlds/cancellation.hpp"
#include "worlds/export_placement.hpp"
#include "worlds/file_job.hpp"
#include "worlds/management_args.hpp"
#include "worlds/model_export.hpp"
#include "worlds/save_folder.hpp"
#include "worlds/schematic_export.hpp"
#include "worlds/selection_blocks.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kCommand = "world_export_start";

Result<std::string> request_text(const json& request, const char* key) {
  const auto it = request.find(key);
  // An absent key and a wrong type get different texts; an explicit null counts as a wrong type.
  if (it == request.end()) {
    return fail(state::invalid_args_text("request", kCommand, fmt::format("missing field `{}`", key)));
  }
  if (!it->is_string()) return fail(state::invalid_args_text("request", kCommand, state::invalid_type_detail(*it, "a string")));
  return it->get<std::string>();
}

// Component by component, the save folder itself included.
bool inside(const fs::path& path, const fs::path& folder) {
  // Whole components are compared because a text prefix would mislead: "/a/World2" begins with
  // "/a/World" but is not inside it. A path equal to the folder runs through the loop and answers
  // true.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The save's data version as level.dat records it; nothing when absent.
Result<std::optional<std::int32_t>> level_data_version(const fs::path& save_dir) {
  auto root = read_save_level_dat(save_dir);
  if (!root) return fail(std::move(root.error()));
  return formats::nbt_as_int(formats::nbt_get(level_data_compound(*root), "DataVersion"));
}

// Serves "schem" and "obj". The text it answers on success is empty, so the caller uses only the
// error; the count of missing chunks comes back through `missing`.
Result<std::string> export_blocks(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                  const ExportJob& job, const fs::path& temp, const fs::path& file,
                                  const runtime::CancelFlag& cancel, std::uint32_t& missing) {
  // This must come before the dereferences below.
  if (!job.bounds) return fail(kExportChooseBounds);
  auto size = check_export_selection(*job.bounds, job.format);
  if (!size) return fail(std::move(size.error()));
  auto dimension = export_dimension_folder(job.save_dir, job.dimension);
  if (!dimension) return fail(std::move(dimension.error()));
  auto version = level_data_version(job.save_dir);
  if (!version) return fail(std::move(version.error()));
  ExportProgress progress{app, job_id, state.clock};
  // 0 stands for "no version known". If level.dat has no DataVersion and the blocks come back with
  // 0 as well, the fallback below ends at kFlatteningDataVersion, so the writers do not receive an
  // absent version as 0.
  auto blocks = read_selection_blocks(*dimension, *job.bounds, version->value_or(0), job.format == "schem", cancel,
                                      progress);
  if (!blocks) return fail(std::move(blocks.error()));
  if (blocks->data_version == 0) {
    auto again = level_data_version(job.save_dir);
    if (!again) return fail(std::move(again.error()));
    blocks->data_version = again->value_or(kFlatteningDataVersion);
  }
  missing = blocks->missing_chunks;
  if (job.format == "schem") {
    Q_TRY(export_world_schematic(*blocks, file, job.name, cancel));
  } else {
    // A model consists of several files with fixed names, so it gets the folder; `file` is used by
    // the schematic alone.
    Q_TRY(export_world_obj(*blocks, temp, cancel, progress));
  }
  return std::string();
}

}  // namespace

Result<std::string> world_export_job(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                     const ExportJob& job, const runtime::CancelFlag& cancel) {
  state::start_job_step(app, job_id, kExportStepCheck);
  Q_TRY(ensure_not_cancelled(cancel));
  // Held until the function returns. Locals are destroyed in reverse order, so the guard for the
  // temporary folder, declared later, goes before the lock does.
  auto world_lock = state::lock_world(state, job.instance_id, job.save_dir);
  if (!world_lock) return fail(std::move(world_lock.error()));

  const fs::path temp = job.destination / (".quendari-export-" + job_id);
  // mkdir fails on an existing name, and the guard is set up only after it succeeds, so it is not
  // attached to a folder that was there before. Mode 0700 keeps unfinished files to the owner.
  if (::mkdir(temp.c_str(), 0700) != 0) return fail(last_system_error());
  state::TempDirGuard remove_temp(temp);

  state::start_job_step(app, job_id, kExportStepLabel);
  // At Unix second 1000, a job id beginning "1a2b3c4d" gives "world-1000-1a2b3c4d". The id part
  // keeps two exports within the same second apart.
  const std::string stem = fmt::format("world-{}-{}", unix_secs_from(state.clock->now()), job_id.substr(0, 8));
  const std::string file_name = stem + "." + job.format;
  std::uint32_t missing = 0;
  if (job.format == "zip") {
    Q_TRY(export_world_zip(job.save_dir, temp / file_name, temp, job.dimension, job.bounds, cancel,
                           ExportProgress{app, job_id, state.clock}));
  } else {
    auto written = export_blocks(state, app, job_id, job, temp, temp / file_name, cancel, missing);
    if (!written) return fail(std::move(written.error()));
  }

  Q_TRY(ensure_not_cancelled(cancel));
  state::start_job_step(app, job_id, kExportStepSave);
  fs::path saved;
  if (job.format == "obj") {
    // A model ends up in a folder named by the stem without an extension; the other formats end up
    // as one file.
    saved = job.destination / stem;
    Q_TRY(place_model_files(temp, saved, {kModelObjFile, kModelMtlFile, kModelReadmeFile}, cancel));
  } else {
    saved = job.destination / file_name;
    Q_TRY(place_new_file(temp / file_name, saved, cancel));
  }
  std::string note;
  // For ZIP the count stays 0, since only export_blocks sets it.
  if (job.format != "zip" && missing > 0) note = fmt::format("（{} 个未生成区块按空气处理）", missing);
  return fmt::format("导出完成：{}{}", state::display_path(saved), note);
}

Result<nlohmann::ordered_json> world_export_start(state::AppContext& ctx, const json& args) {
  auto loaded = loaded_state(ctx);
  if (!loaded) return fail(std::move(loaded.error()));
  state::AppState& st = **loaded;
  const json& request = args.at("request");
  if (!request.is_object()) return fail(state::invalid_args_text("request", kCommand, state::invalid_type_detail(request, "struct Request")));
  ExportJob job;
  // The order of the pairs decides which problem is reported when several fields are wrong: id
  // first, destination last.
  for (auto [key, target] : {std::pair{"id", &job.instance_id}, std::pair{"name", &job.name},
                             std::pair{"format", &job.format}, std::pair{"dimension", &job.dimension}}) {
    auto text = request_text(request, key);
    if (!text) return fail(std::move(text.error()));
    *target = std::move(*text);
  }
  auto destination_text = request_text(request, "destination");
  if (!destination_text) return fail(std::move(destination_text.error()));
  // Leaving bounds out and sending null mean the same.
  if (auto it = request.find("bounds"); it != request.end() && !it->is_null()) {
    auto bounds = bounds_from_json(*it);
    if (!bounds) return fail(state::invalid_args_text("request", kCommand, bounds.error()));
    job.bounds = *bounds;
  }

  // The comparison is exact, so "ZIP" is refused. The text later becomes the file extension, which
  // is one more reason to admit only these three.
  if (job.format != "zip" && job.format != "schem" && job.format != "obj") return fail(kExportBadFormat);
  if (job.bounds) {
    auto size = check_export_selection(*job.bounds, job.format);
    if (!size) return fail(std::move(size.error()));
  } else if (job.format != "zip") {
    return fail(kExportNeedsBounds);
  }
  auto save = resolve_save_folder(st, job.instance_id, job.name);
  if (!save) return fail(std::move(save.error()));
  job.save_dir = *save;
  std::error_code ec;
  // canonical resolves links and fails for a path that does not exist. With both sides resolved, a
  // destination that reaches the save through a link is still found to be inside it.
  job.destination = fs::canonical(*destination_text, ec);
  if (ec) return fail(kExportNoDestination);
  const fs::path save_canonical = fs::canonical(job.save_dir, ec);
  // `ec` must be read first, because is_directory writes to it again. The save folder itself also
  // counts as inside.
  if (ec || !fs::is_directory(job.destination, ec) || inside(job.destination, save_canonical)) {
    return fail(kExportDestinationInside);
  }
  // Only the outcome matters here: an unusable dimension is refused before a job exists. The
  // folder is looked up again when blocks are read.
  if (auto dimension = export_dimension_folder(job.save_dir, job.dimension); !dimension) {
    return fail(std::move(dimension.error()));
  }

  auto state_ptr = ctx.state;
  platform::AppHandle& app = ctx.app;
  auto id = start_file_job(state_ptr, app, {kExportStepCheck, kExportStepLabel, kExportStepSave},
                           {kExportCancelledLabel, kExportFailedLabel, kExportInterrupted},
                           [state_ptr, &app, job = std::move(job)](const std::string& job_id,
                                                                   const runtime::CancelFlag& cancel) {
                             return world_export_job(*state_ptr, app, job_id, job, cancel);
                           });
  if (!id) return fail(std::move(id.error()));
  return nlohmann::ordered_json(*id);
}

}  // namespace quendari::worlds
