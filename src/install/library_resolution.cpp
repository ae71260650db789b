/*
 * Works out from a version record which library files a machine needs and where they go under the
 * "libraries" folder; it only fills lists and downloads nothing. resolve_libraries walks the
 * record's libraries in order, drops those whose rules refuse the machine, and hands the rest
 * first to add_main_jar and then to add_native. Both append to the same LibrarySet, so their call
 * order is what puts a jar before its native archive.
 */
#include "install/library_resolution.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_members.hpp"
#include "install/library_rules.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::optional<std::string> sha1_of(const json& entry) {
  if (const auto* sha1 = json_text_member(entry, "sha1")) return *sha1;
  return std::nullopt;
}

// The relative path comes from the record, so it is confined to the root here before it enters a
// list.
Result<fs::path> library_path(const fs::path& root, std::string_view relative) {
  return state::confine_relative_path(root, std::string("libraries/").append(relative));
}

// group:artifact:version[:classifier] -> "group/as/folders/artifact/version/artifact-version[-classifier].jar".
Result<std::string> coordinate_path(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = name.find(':', start);
    parts.push_back(name.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3 || parts.size() > 4) return fail("依赖坐标错误。");
  // A colon at the end or two in a row give an empty part, refused here, as is a separator that
  // would add folders of its own.
  for (const auto part : parts) {
    if (part.empty() || part.find_first_of("/\\") != std::string_view::npos) return fail("依赖坐标错误。");
  }
  std::string path(parts[0]);
  // Only the group's dots become folders: "com.example:lib:1.2" gives
  // "com/example/lib/1.2/lib-1.2.jar", with the version's dot kept.
  std::replace(path.begin(), path.end(), '.', '/');
  path.append("/").append(parts[1]).append("/").append(parts[2]).append("/");
  path.append(parts[1]).append("-").append(parts[2]);
  if (parts.size() == 4) path.append("-").append(parts[3]);
  path.append(".jar");
  return path;
}

Status add_main_jar(const fs::path& root, const json& library, LibrarySet& set) {
  const json* downloads = json_member(library, "downloads");
  const json* artifact = downloads ? json_member(*downloads, "artifact") : nullptr;
  if (const auto* path = artifact ? json_text_member(*artifact, "path") : nullptr) {
    auto destination = library_path(root, *path);
    if (!destination) return fail(std::move(destination.error()));
    // Copied before the download item takes the path by move; the other order would put a
    // moved-from path on the class path.
    set.classpath.push_back(*destination);
    const auto* url = json_text_member(*artifact, "url");
    if (!url) return fail("依赖地址缺失");
    set.downloads.push_back({*url, std::move(*destination), sha1_of(*artifact)});
    return ok();
  }
  const auto* name = json_text_member(library, "name");
  // With a downloads member present the coordinates are not tried, even when its artifact has no
  // path.
  if (!name || downloads) return ok();  // natives-only, or nothing usable
  auto relative = coordinate_path(*name);
  if (!relative) return fail(std::move(relative.error()));
  auto destination = library_path(root, *relative);
  if (!destination) return fail(std::move(destination.error()));
  set.classpath.push_back(*destination);
  const auto* own_base = json_text_member(library, "url");
  std::string base = own_base ? *own_base : kDefaultLibraryRepository;
  while (!base.empty() && base.back() == '/') base.pop_back();
  set.downloads.push_back({base + "/" + *relative, std::move(*destination), std::nullopt});
  return ok();
}

Status add_native(const fs::path& root, const json& library, const RulePlatform& machine, LibrarySet& set) {
  const json* natives = json_member(library, "natives");
  const auto* classifier_pattern = natives ? json_text_member(*natives, machine.os_name.c_str()) : nullptr;
  if (!classifier_pattern) return ok();
  std::string classifier = *classifier_pattern;
  // The search resumes at + 2, just behind the "64" put in place of the seven characters:
  // "natives-linux-${arch}" becomes "natives-linux-64".
  for (std::size_t at = classifier.find("${arch}"); at != std::string::npos; at = classifier.find("${arch}", at + 2)) {
    classifier.replace(at, 7, "64");
  }
  const json* downloads = json_member(library, "downloads");
  const json* classifiers = downloads ? json_member(*downloads, "classifiers") : nullptr;
  const json* entry = classifiers ? json_member(*classifiers, classifier.c_str()) : nullptr;
  const auto* path = entry ? json_text_member(*entry, "path") : nullptr;
  if (!path) return ok();  // no archive for this machine
  auto destination = library_path(root, *path);
  if (!destination) return fail(std::move(destination.error()));
  set.natives.push_back(*destination);
  const auto* url = json_text_member(*entry, "url");
  if (!url) return fail("原生依赖地址缺失");
  set.downloads.push_back({*url, std::move(*destination), sha1_of(*entry)});
  return ok();
}

}  // namespace

Result<LibrarySet> resolve_libraries(const fs::path& root, const json& record, const RulePlatform& machine) {
  const json* libraries = json_member(record, "libraries");
  if (!libraries || !libraries->is_array()) return fail("版本缺少依赖列表");
  LibrarySet set;
  for (const auto& library : *libraries) {
    // Skipped before its paths are worked out, so bad coordinates in a library not meant for this
    // machine do not fail the whole record.
    if (!library_rules_allow(library, machine)) continue;
    Q_TRY(add_main_jar(root, library, set));
    Q_TRY(add_native(root, library, machine, set));
  }
  return set;
}

}  // namespace quendari::install
