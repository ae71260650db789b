/*
 * Works out which game version an instance runs and bundles it with the instance and the mod
 * loaders it accepts. Detection resolves the version's merged record first, then tries sources in
 * a fixed order, from the records' contents to the game jar to the bare ids, and stops at the
 * first hit. Failing to resolve the record is an error, while a source that yields nothing only
 * passes the turn on.
 */
#include "install/instance_version.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "formats/jar_entry_reader.hpp"
#include "install/game_version_id.hpp"
#include "install/loader_names.hpp"
#include "install/version_files.hpp"
#include "install/version_resolve.hpp"
#include "state/state_file.hpp"

namespace quendari::install {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The version's own record as written, before any merge; none when it
// cannot be read or parsed.
std::optional<json> raw_record(const fs::path& file) {
  auto bytes = read_record_bytes(file);
  if (!bytes || bytes->kind != RecordBytes::Kind::content) return std::nullopt;
  auto parsed = parse_version_record(bytes->bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> id_of(const json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto id = record.find("id");
  // The type is tested before get_ref, which throws on a value that is not a string.
  if (id == record.end() || !id->is_string() || !is_minecraft_version_id(id->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  return id->get<std::string>();
}

// The game jar's own "version.json" names its version; any trouble reading
// it only skips this source.
std::optional<std::string> from_core_jar(const fs::path& root, const std::string& jar_id) {
  const auto jar = version_file_path(root, jar_id, "jar");
  if (!jar) return std::nullopt;
  auto reader = formats::JarEntryReader::open(*jar);
  if (!reader) return std::nullopt;
  const auto size = reader->entry_size("version.json");
  // The declared size is checked before reading, and the read gets the same limit as a bound of
  // its own.
  if (!size || *size > kMaxJarVersionEntryBytes) return std::nullopt;
  const auto content = reader->read_entry("version.json", kMaxJarVersionEntryBytes);
  if (!content) return std::nullopt;
  const auto parsed = parse_version_record(*content);
  return parsed ? id_of(*parsed) : std::nullopt;
}

std::optional<std::string> if_version(const std::string& text) {
  if (is_minecraft_version_id(text)) return text;
  return std::nullopt;
}

}  // namespace

// Managed instances share one store under the data folder; others keep their versions inside their
// own game folder.
fs::path version_store_root(const state::AppState& state, const state::Instance& instance) {
  if (instance.managed) return state.data_dir / "cache";
  return fs::path(instance.game_dir);
}

Result<std::string> detect_instance_game_version(const state::AppState& state, const state::Instance& instance) {
  const fs::path root = version_store_root(state, instance);
  auto resolved = resolve_version_json(root, instance.version);
  if (!resolved) return fail(std::move(resolved.error()));
  auto own_file = version_file_path(root, instance.version, "json");
  if (!own_file) return fail(std::move(own_file.error()));
  // Having no raw record is not an error here; the steps that need it are skipped.
  const auto raw = raw_record(*own_file);

  std::optional<std::string> found;
  // The version's own record is asked before the merged one, whose fields may come from a parent.
  if (raw) found = extract_game_version(*raw);
  if (!found) found = extract_game_version(resolved->json);
  if (!found && raw) found = id_of(*raw);
  if (!found) found = from_core_jar(root, resolved->jar);
  if (!found) found = if_version(resolved->jar);
  if (!found) found = if_version(instance.version);
  if (!found) return fail("无法识别这个实例的 Minecraft 版本，请在原启动器补全版本信息后重新导入。实例名称可以保留。");
  return std::move(*found);
}

Result<ModContext> instance_mod_context(state::AppState& state, std::string_view instance_id) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  auto game_version = detect_instance_game_version(state, *instance);
  if (!game_version) return fail(std::move(game_version.error()));
  // Computed before the instance is moved into the result; afterwards its loader would be moved
  // from.
  auto loaders = accepted_mod_loaders(instance->loader);
  return ModContext{std::move(*instance), std::move(*game_version), std::move(loaders)};
}

}  // namespace quendari::install
