/*
 * Builds one flat version record by walking from the asked version up to its oldest ancestor and
 * merging on the way back, so that nearer records land on top of older ones. Each level reads its
 * file, resolves its parent, merges itself, applies its own patches and sets the id last, while
 * the name of the core jar travels beside the json. The first failure at any level ends the whole
 * resolution and is passed up.
 */
#include "install/version_resolve.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/json_members.hpp"
#include "install/version_files.hpp"
#include "install/version_merge.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A patch's order: its integer priority, 0 for anything else.
std::int64_t patch_priority(const json& patch) {
  if (!patch.is_object()) return 0;
  const auto it = patch.find("priority");
  if (it == patch.end()) return 0;
  // is_number_integer also answers true for unsigned values, so those are split off for the range
  // check below.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // A value above the int64 maximum could turn negative in the cast and sort first, so it counts
    // as 0 instead.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    }
  }
  return 0;
}

bool is_nested_patch(const json& patch) {
  if (!patch.is_object()) return false;
  const auto patches = patch.find("patches");
  const auto parent = patch.find("inheritsFrom");
  // An empty patches array already counts as nested, while a null inheritsFrom does not.
  return (patches != patch.end() && patches->is_array()) || (parent != patch.end() && parent->is_string());
}

Status apply_patches(json& base, const json& patches, const RulePlatform& machine) {
  if (patches.size() > kMaxVersionPatches) return fail("版本补丁数量过多。");
  std::vector<const json*> ordered;
  ordered.reserve(patches.size());
  for (const auto& patch : patches) ordered.push_back(&patch);
  // Ties must keep their list order: priorities 10, none, -5, 0 run as -5, none, 0, 10.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const json* a, const json* b) { return patch_priority(*a) < patch_priority(*b); });
  for (const json* patch : ordered) {
    if (is_nested_patch(*patch)) return fail("这个整合包使用嵌套补丁，请先在原启动器导出完整版本。");
    Q_TRY(merge_version_json(base, *patch, true, machine));
  }
  return ok();
}

Result<ResolvedVersion> resolve_at_depth(const fs::path& root, std::string_view id, int depth,
                                         const RulePlatform& machine) {
  // Also what ends a cycle: a version inheriting from itself is read at depths 0 to 8 and refused
  // at 9.
  if (depth > kMaxInheritanceDepth) return fail("版本继承层数过多。");
  auto file = version_file_path(root, id, "json");
  if (!file) return fail(std::move(file.error()));
  auto bytes = read_record_bytes(*file);
  if (!bytes) return fail(std::move(bytes.error()));
  if (bytes->kind == RecordBytes::Kind::missing) return fail(fmt::format("缺少版本 {} 的元数据。请在原启动器补全。", id));
  if (bytes->kind == RecordBytes::Kind::too_large) return fail(kVersionRecordTooLarge);
  auto record = parse_version_record(bytes->bytes);
  if (!record) return fail(std::move(record.error()));
  // Drops the raw text before recursing, so a long chain does not hold the text of each level at
  // once.
  bytes->bytes = std::string();

  json base = json::object();
  std::string inherited_jar(id);
  if (const auto* parent = json_text_member(*record, "inheritsFrom")) {
    auto resolved_parent = resolve_at_depth(root, *parent, depth + 1, machine);
    if (!resolved_parent) return fail(std::move(resolved_parent.error()));
    base = std::move(resolved_parent->json);
    inherited_jar = std::move(resolved_parent->jar);
  }
  Q_TRY(merge_version_json(base, *record, false, machine));
  if (const auto patches = record->find("patches"); patches != record->end() && patches->is_array()) {
    Q_TRY(apply_patches(base, *patches, machine));
  }
  // Set after the merges, so no parent or patch can leave its own id here.
  base["id"] = std::string(id);

  // Read from the record and not from the merged base, so a jar named by a patch has no effect.
  const auto* own_jar = json_text_member(*record, "jar");
  std::string jar = own_jar ? *own_jar : std::move(inherited_jar);
  if (!state::is_valid_version_id(jar)) return fail("版本的核心 JAR 标识不合法。");
  return ResolvedVersion{std::move(base), std::move(jar)};
}

}  // namespace

Result<ResolvedVersion> resolve_version_json(const fs::path& root, std::string_view id, const RulePlatform& machine) {
  return resolve_at_depth(root, id, 0, machine);
}

}  // namespace quendari::install
