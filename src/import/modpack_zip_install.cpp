/*
 * Takes an archive without a pack index through unpacking, scanning, choosing and copying. The
 * archive is unpacked below the work folder and scanned like another launcher's folder, and
 * import_instance_zip picks the one instance in it. The Java runtime its version asks for is then
 * made ready before import_complete_instance copies it. The unpacking, the Java step and the copy
 * each get the cancel flag.
 */
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/external_import.hpp"
#include "import/external_scan.hpp"
#include "import/instance_zip_import.hpp"
#include "import/modpack_install.hpp"
#include "import/modpack_install_paths.hpp"
#include "import/pack_name.hpp"
#include "import/pack_overrides.hpp"
#include "install/install_version.hpp"
#include "install/java_runtime.hpp"
#include "install/version_resolve.hpp"
#include "platform/runtime/blocking_work.hpp"
#include "state/jobs.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

// Used when a version JSON does not state its Java version, as old Minecraft versions do not;
// those run on Java 8.
constexpr std::uint64_t kDefaultJavaMajor = 8;

// The dropped file's name without its last extension, cleaned.
std::string instance_name_of(const DroppedFile& record) {
  // A name that is not valid UTF-8 is not passed on; the cleaning gets an empty text instead.
  if (!is_valid_utf8(record.name)) return sanitize_pack_name("");
  // stem() takes off the last extension only: "My.Pack.zip" goes into the cleaning as "My.Pack".
  return sanitize_pack_name(fs::path(record.name).stem().string());
}

std::uint64_t java_major_of(const nlohmann::json& version) {
  auto java = version.find("javaVersion");
  if (java == version.end() || !java->is_object()) return kDefaultJavaMajor;
  auto major = java->find("majorVersion");
  // A parsed 17 is stored as unsigned and used; -1, 17.0 or "17" fall back to the default.
  if (major == java->end() || !major->is_number_unsigned()) return kDefaultJavaMajor;
  return major->get<std::uint64_t>();
}

// The ids are copied under the lock, which is released on return, so the long copy later runs
// without it.
Result<std::unordered_set<std::string>> listed_ids(state::AppState& state) {
  auto config = state.config.lock();
  if (!config) return fail("实例列表不可用");
  std::unordered_set<std::string> ids;
  for (const auto& instance : (*config)->instances) ids.insert(instance.id);
  return ids;
}

// A set flag is what the user asked for, whichever point saw it first.
template <class T>
Result<T> cancel_wins(Result<T> outcome, const runtime::CancelFlag& cancel) {
  // Only failures are rewritten: a copy that finished stays a success even if the flag was set in
  // its last moments.
  if (!outcome && runtime::is_cancelled(cancel)) return fail(kPackInstallCancelled);
  return outcome;
}

}  // namespace

// The last three steps are not started in this function's file path but by the copy import, which
// runs under the same job id.
std::vector<std::string> instance_zip_job_steps() {
  return {kStepReadManifest, kStepApplyPack, install::kStepJava, kStepCheckSources, kStepCopyInstances,
          kStepRefreshList};
}

Result<state::Instance> install_instance_zip(platform::AppHandle& app, state::AppState& state,
                                             const std::string& job_id, const DroppedFile& record,
                                             const fs::path& archive, const fs::path& work_folder,
                                             const runtime::CancelFlag& cancel) {
  state::register_job(state, job_id, instance_zip_job_steps());
  // The manifest was already read under the MRPACK step list, so this step is started on the new
  // list and followed at once by the next.
  state::start_job_step(app, job_id, kStepReadManifest);
  state::start_job_step(app, job_id, kStepApplyPack);
  const fs::path expanded = work_folder / "expanded";
  std::error_code ec;
  fs::create_directories(expanded, ec);
  if (ec) return fail(system_error_text(ec.value()));
  Q_TRY(cancel_wins(runtime::run_blocking<void>(
                        [archive, expanded, cancel] {
                          return extract_modpack_overrides(archive, expanded, false, cancel);
                        },
                        "整合包解压中断"),
                    cancel));

  const std::string name = instance_name_of(record);
  auto scanned = scan_external_sources(app, state, expanded.string());
  if (!scanned) return fail(std::move(scanned.error()));
  auto items = scanned->find("items");
  if (items == scanned->end()) return fail("整合包目录无效");
  // Going through text gives candidates_from_value a plain nlohmann::json to read.
  auto candidates = candidates_from_value(nlohmann::json::parse(items->dump()));
  if (!candidates) return fail("整合包目录无效");
  auto chosen = import_instance_zip(*candidates);
  if (!chosen) return fail(std::move(chosen.error()));
  // Only the name changes. The root still points into the unpacked tree, so the work folder has to
  // last until the copy is done.
  chosen->name = name;
  // import_instance_zip resolves versions too but answers only the candidate, and the Java version
  // is read from the resolved JSON.
  auto resolved = install::resolve_version_json(fs::path(chosen->root), chosen->version);
  if (!resolved) return fail(std::move(resolved.error()));

  state::start_job_step(app, job_id, install::kStepJava);
  auto java = install::ensure_java_runtime(state, java_major_of(resolved->json), true, cancel);
  if (!java) return fail(std::move(java.error()));

  // Taken just before the copy, because an instance listed between this point and the end of the
  // import could pass for the new one.
  auto ids = listed_ids(state);
  if (!ids) return fail(std::move(ids.error()));
  return cancel_wins(runtime::run_blocking<state::Instance>(
                         [&app, candidate = *chosen, cancel, job_id, ids = std::move(*ids)] {
                           return import_complete_instance(app, candidate, cancel, job_id, ids);
                         },
                         "整合包实例复制中断"),
                     cancel);
}

}  // namespace quendari::import
