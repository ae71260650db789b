/*
 * Looks for newer versions of installed mods in the background and stores the result per instance.
 * After a first pause the modded instances are taken in turn: the folder is scanned, missing SHA-1
 * hashes are computed, Modrinth is asked for versions and then icons, and the rows are written to
 * the update cache before an event is emitted. That order is needed, because versions are looked
 * up by hash and icons by the project identifiers in those answers. The pauses in between also
 * notice an exit.
 */
#include "content/mod_update_check.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/content_hash.hpp"
#include "content/instance_caches.hpp"
#include "content/mod_scan.hpp"
#include "content/modrinth_api.hpp"
#include "content/modrinth_files.hpp"
#include "core/json_members.hpp"
#include "core/utf8.hpp"
#include "install/instance_version.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

constexpr std::size_t kUpdateNameChars = 120;

// Marks an application whose check was started.
struct ModUpdateCheckStarted {};

// One shared string is enough. Items that are not strings are passed over, and an empty texts list
// matches nothing.
bool array_has_text(const json& object, const char* key, const std::vector<std::string>& texts) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return false;
  return std::ranges::any_of(*it, [&](const json& item) {
    return item.is_string() && std::ranges::find(texts, item.get_ref<const std::string&>()) != texts.end();
  });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           // Only A to Z are folded, whatever the locale, which is all that hexadecimal digits
           // need.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The pauses of a check go through this class, so an exit is noticed at the next wait. Callers
// must stop when wait returns false.
class Pacer {
 public:
  Pacer(const state::AppState& state, runtime::CancelFlag exiting)
      : timeouts(state.timeouts), exiting_(std::move(exiting)), poll_(state.timeouts.cancel_poll) {}
  const Timeouts timeouts;
  // False when the launcher began to exit.
  bool wait(milliseconds d) const {
    if (runtime::is_cancelled(exiting_)) return false;
    // A zero pause returns at once, but only after the exit test above.
    if (d.count() <= 0) return true;
    // The polling step is never longer than the pause: a 30 ms pause with a 100 ms poll uses 30
    // ms.
    return runtime::sleep_unless_cancelled(d, exiting_, std::min(poll_, d));
  }
  bool exiting() const { return runtime::is_cancelled(exiting_); }

 private:
  runtime::CancelFlag exiting_;
  milliseconds poll_;
};

// Carries over what the jar itself cannot tell. Name and stamp must both match, since a hash from
// before a change would describe another file; without a match the record keeps what the scan gave
// it.
void copy_known(LocalMod& mod, const std::vector<LocalMod>& previous) {
  auto row = std::ranges::find_if(previous, [&](const LocalMod& r) { return r.file == mod.file && r.stamp == mod.stamp; });
  if (row == previous.end()) return;
  mod.sha1 = row->sha1;
  mod.project_id = row->project_id;
  mod.version_id = row->version_id;
  mod.update = row->update;
  mod.icon_url = row->icon_url;
}

// Sends two requests per chunk of hashes: the first tells which version each installed file is,
// the second which version is newest for this loader and game version. The records are changed in
// place, so after a failure some may already be updated; check_instance then returns without
// writing them.
Status ask_versions(const net::Client& client, std::vector<LocalMod>& mods, const install::ModContext& context,
                    const Pacer& pacer) {
  std::vector<std::string> hashes;
  for (const auto& mod : mods) hashes.push_back(mod.sha1);
  for (std::size_t start = 0; start < hashes.size(); start += kUpdateCheckChunk) {
    // With chunks of 100, 250 hashes go out as 100, 100 and 50; the minimum keeps the last range
    // inside the vector.
    const std::vector<std::string> chunk(hashes.begin() + static_cast<std::ptrdiff_t>(start),
                                         hashes.begin() + static_cast<std::ptrdiff_t>(std::min(hashes.size(), start + kUpdateCheckChunk)));
    const json known_body = {{"hashes", chunk}, {"algorithm", "sha1"}};
    auto known = modrinth_request(client, "/version_files", &known_body);
    if (!known) return fail(std::move(known.error()));
    const json newest_body = {{"hashes", chunk},
                              {"algorithm", "sha1"},
                              {"loaders", context.loaders},
                              {"game_versions", json::array({context.game_version})}};
    auto newest = modrinth_request(client, "/version_files/update", &newest_body);
    if (!newest) return fail(std::move(newest.error()));
    // Answers are keyed by hash, so two copies of a jar under different names are both filled in.
    for (auto& mod : mods) {
      if (known->is_object()) {
        // A file that the answer does not mention keeps the identifiers it had.
        if (auto it = known->find(mod.sha1); it != known->end()) {
          mod.project_id = json_text_copy(*it, "project_id");
          mod.version_id = json_text_copy(*it, "id");
        }
      }
      // An earlier update is dropped only for hashes asked about in this chunk, which leaves
      // results of previous chunks alone. A mod whose newest version is now installed thereby
      // loses its old offer.
      if (std::ranges::find(chunk, mod.sha1) != chunk.end()) mod.update.reset();
      if (newest->is_object()) {
        // This must follow the assignment of project_id above, because decide_update compares it
        // with the candidate's project.
        if (auto it = newest->find(mod.sha1); it != newest->end())
          mod.update = decide_update(mod, *it, context.game_version, context.loaders);
      }
    }
    // An exit fails the whole instance, so a half-asked list does not reach the cache.
    if (!pacer.wait(pacer.timeouts.mod_update_chunk_pause)) return fail("");
  }
  return ok();
}

// The icons of every project, asked in chunks of 100 identifiers.
Status ask_icons(const net::Client& client, std::vector<LocalMod>& mods) {
  std::vector<std::string> projects;
  std::unordered_set<std::string> seen;
  // Several files may belong to one project; the set lets each identifier into the request once,
  // in order of first appearance.
  for (const auto& mod : mods)
    if (mod.project_id && seen.insert(*mod.project_id).second) projects.push_back(*mod.project_id);
  for (std::size_t start = 0; start < projects.size(); start += kUpdateCheckChunk) {
    const json ids(std::vector<std::string>(
        projects.begin() + static_cast<std::ptrdiff_t>(start),
        projects.begin() + static_cast<std::ptrdiff_t>(std::min(projects.size(), start + kUpdateCheckChunk))));
    // The identifiers travel as JSON text in the query, so ["AB"] has to become %5B%22AB%22%5D.
    auto answer = modrinth_request(client, "/projects?ids=" + form_encode(ids.dump()));
    if (!answer) return fail(std::move(answer.error()));
    // An answer of another shape is no failure; the icons of this chunk stay as they were.
    if (!answer->is_array()) continue;
    for (const auto& project : *answer) {
      auto id = json_text_copy(project, "id");
      if (!id) continue;
      // The loop does not stop at the first match, since more than one file may share the project.
      for (auto& mod : mods)
        if (mod.project_id == id) mod.icon_url = json_text_copy(project, "icon_url");
    }
  }
  return ok();
}

Status write_update_cache(const state::AppState& state, const std::string& instance_id, const std::vector<LocalMod>& rows) {
  // The surrounding object is assembled as text: the doubled brace prints a single one, and its
  // partner is added after the rows.
  std::string text = fmt::format("{{\"checked_at\":{},\"rows\":", unix_secs_from(state.clock->now()));
  write_local_mod_list_json(rows, text);
  text += '}';
  return state::write_file_atomically(update_cache_path(state.data_dir, instance_id), text);
}

// One instance; any failure leaves its previous cache as it was.
Status check_instance(platform::AppHandle& app, state::AppState& state, const net::Client& client,
                      const std::string& instance_id, const Pacer& pacer) {
  auto context = install::instance_mod_context(state, instance_id);
  if (!context) return fail(std::move(context.error()));
  // Without a loader no candidate could match, so the check ends before the folder is scanned.
  if (context->loaders.empty()) return fail("");
  // The previous rows spare the scan the jars that have not changed, so a run
  // over an unchanged folder reads no mod file.
  const Cache previous = load_update_cache(state.data_dir, instance_id);
  auto mods = scan_local_mods(state, instance_id, previous.rows);
  if (!mods) return fail(std::move(mods.error()));
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  for (auto& mod : *mods) {
    copy_known(mod, previous.rows);
    // A hash taken from an earlier row saves reading the file, and also the pause that follows
    // each hashing.
    if (!mod.sha1.empty()) continue;
    auto path = state::confine_relative_path(instance->game_dir, "mods/" + mod.file);
    if (!path) return fail(std::move(path.error()));
    auto sha1 = sha1_regular_file(*path);
    // One file that cannot be hashed ends the check of the whole instance.
    if (!sha1) return fail(std::move(sha1.error()));
    mod.sha1 = std::move(*sha1);
    if (!pacer.wait(pacer.timeouts.mod_update_hash_pause)) return fail("");
  }
  Q_TRY(ask_versions(client, *mods, *context, pacer));
  Q_TRY(ask_icons(client, *mods));
  Q_TRY(write_update_cache(state, instance_id, *mods));
  // The interface re-reads the list; an event nobody can receive is no failure.
  (void)app.emit(kModsUpdatedEvent, nlohmann::ordered_json{{"id", instance_id}});
  return ok();
}

// Only identifiers are copied out while the configuration is locked; the lock is released on
// return, before the slow file and network work begins.
std::vector<std::string> modded_instances(state::AppState& state) {
  std::vector<std::string> ids;
  auto config = state.config.lock();
  if (!config) return ids;
  for (const auto& instance : (*config)->instances) {
    if (instance.loader == "原版" || instance.loader == "vanilla") continue;
    ids.push_back(instance.id);
    // The limit is tested after the vanilla instances have been skipped, so they take no place.
    if (ids.size() == kUpdateCheckMaxInstances) break;
  }
  return ids;
}

}  // namespace

// Offers the candidate only when it belongs to the same project, has a primary file with a valid
// SHA-1 other than the installed one, and lists the game version and at least one of the loaders.
// A required field that is missing or mistyped means no update.
std::optional<Update> decide_update(const LocalMod& mod, const json& candidate, const std::string& game_version,
                                    const std::vector<std::string>& loaders) {
  auto id = json_text_copy(candidate, "id");
  if (!id || id->empty()) return std::nullopt;
  auto project = json_text_copy(candidate, "project_id");
  // A mod whose project is unknown has no project_id, which differs from any candidate's, so it
  // gets no update.
  if (!project || project->empty() || mod.project_id != project) return std::nullopt;
  auto file = pick_primary_file(candidate);
  if (!file) return std::nullopt;
  std::optional<std::string> file_sha1;
  if (file->is_object()) {
    if (auto hashes = file->find("hashes"); hashes != file->end()) file_sha1 = json_text_copy(*hashes, "sha1");
  }
  if (!valid_sha1_hex(file_sha1)) return std::nullopt;
  // The installed file already is the newest one.
  if (mod.sha1.size() == 40 && equal_ignoring_ascii_case(mod.sha1, *file_sha1)) return std::nullopt;
  if (!array_has_text(candidate, "game_versions", {game_version})) return std::nullopt;
  if (!array_has_text(candidate, "loaders", loaders)) return std::nullopt;
  auto number = json_text_copy(candidate, "version_number");
  // The version number is only for display, so its absence does not prevent an update; a generic
  // label is used instead.
  std::string name = number ? std::string(utf8_prefix(*number, kUpdateNameChars)) : std::string("新版本");
  return Update{std::move(*id), std::move(*project), std::move(name)};
}

// Encodes byte by byte in the form style, where a space becomes a plus sign. A character outside
// ASCII gives several escapes: 版 becomes %E7%89%88.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would give an index outside the digit table below.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // For the bracket [, which is 0x5B, the upper half gives 5 and the lower half B.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void check_mod_updates(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                       const runtime::CancelFlag& exiting) {
  const Pacer pacer(*state, exiting);
  if (!pacer.wait(pacer.timeouts.mod_update_start)) return;
  const std::vector<std::string> ids = modded_instances(*state);
  if (ids.empty()) return;
  auto client = state::app_http_client(*state);
  if (!client) return;
  for (const auto& id : ids) {
    // Only a test: a file-changing operation in progress goes first.
    for (;;) {
      // The guard lives only within this if, so the lock is free again before the instance is
      // checked.
      if (auto tested = state->operation_lock.try_lock()) break;
      if (!pacer.wait(pacer.timeouts.mod_update_lock_retry)) return;
    }
    if (pacer.exiting()) return;
    // Being offline ends the run for all remaining instances, not just this one.
    if (!net::probe_online(*client, state->timeouts.online_probe)) return;
    try {
      (void)check_instance(app, *state, *client, id, pacer);
    } catch (const std::exception&) {
      // Like any other failure: this instance keeps its previous cache.
    }
    if (!pacer.wait(pacer.timeouts.mod_update_instance_pause)) return;
  }
}

bool start_mod_update_check(platform::AppHandle& app, std::shared_ptr<state::AppState> state,
                            runtime::CancelFlag exiting) {
  // If the marker is refused, no task is started and the caller gets false.
  if (!app.manage(std::make_shared<ModUpdateCheckStarted>())) return false;
  // The task holds app by reference, so app must outlive it; the state is kept alive by the shared
  // pointer moved into the task.
  runtime::spawn([&app, state = std::move(state), exiting = std::move(exiting)] { check_mod_updates(app, state, exiting); });
  return true;
}

}  // namespace quendari::content
