// Turning the version folders of one game root into candidates.
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "core/utf8.hpp"
#include "import/folder_listing.hpp"
#include "import/scan_walk.hpp"
#include "install/loader_names.hpp"
#include "install/version_files.hpp"
#include "install/version_resolve.hpp"
#include "state/file_safety.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

// A version folder holding any of these keeps its own game content.
constexpr std::array<std::string_view, 10> kIsolationNames = {
    "saves", "mods", "config", "resourcepacks", "shaderpacks", "options.txt", "hmclversion.cfg", "PCL", "kubejs",
    "defaultconfigs"};


// One of the names is enough. A look-up that fails counts as absent, because the error code is not
// examined.
bool is_isolated(const fs::path& version_folder) {
  for (auto name : kIsolationNames) {
    std::error_code ec;
    if (fs::exists(version_folder / name, ec)) return true;
  }
  return false;
}

// The loader of a version whose record cannot be resolved, from its own file.
std::string loader_of_file(const fs::path& metadata) {
  // Reads this one file alone, so a loader can still be shown when resolving the version failed. A
  // file that cannot be read or parsed gives kUnknownLoader.
  auto bytes = install::read_record_bytes(metadata);
  if (!bytes || bytes->kind != install::RecordBytes::Kind::content) return kUnknownLoader;
  auto record = install::parse_version_record(bytes->bytes);
  if (!record) return kUnknownLoader;
  return install::detect_loader_from_libraries(*record);
}

bool listed_already(const std::vector<state::Instance>& instances, const fs::path& root, const std::string& name) {
  for (const auto& instance : instances) {
    if (instance.version == name && state::same_path(instance.game_dir, root)) return true;
  }
  return false;
}

}  // namespace

// The NULs keep the parts apart: without them root "/g" with name "ab" and root "/ga" with name
// "b" would both begin "/gab".
std::string candidate_key(const fs::path& root, std::string_view name, const fs::path& game_dir) {
  std::string text = root.string();
  text.push_back('\0');
  text.append(name);
  text.push_back('\0');
  text.append(game_dir.string());
  return sha256_hex(text);
}

void inspect_source_version(const fs::path& game_root, const std::optional<std::string>& only, WalkState& walk,
                            const std::vector<state::Instance>& instances) {
  std::error_code ec;
  // Canonical, so that one root reached through different links gives the same keys and the
  // duplicate check below can work.
  const fs::path root = fs::canonical(game_root, ec);
  if (ec) return;
  auto entries = list_folder(root / "versions", kScanVersionEntries);
  if (!entries) return;
  for (const auto& entry : *entries) {
    // Checked before each entry, so a single large root cannot pass the limit either.
    if (walk.candidates.size() >= kScanMaxCandidates) return;
    const std::string name = utf8_lossy(entry.name);
    if (only && name != *only) continue;
    if (!state::is_valid_version_id(name)) continue;

    fs::path metadata;
    if (auto found = install::version_file_path(root, name, "json")) {
      if (!regular_file_at(*found)) continue;
      metadata = *found;
    } else {
      // Used only by loader_of_file. The entry still goes on to be resolved, so that a failure
      // there can be shown as the candidate's reason.
      metadata = root / "versions" / name / (name + ".json");
    }
    auto version_folder = state::confine_relative_path(root, "versions/" + name);
    if (!version_folder) continue;
    const bool isolated = is_isolated(*version_folder);
    // For root /g and version 1.21 with a "mods" folder this is /g/versions/1.21; without any of
    // the isolation names it is /g.
    const fs::path game_dir = isolated ? *version_folder : root;

    std::string key = candidate_key(root, name, game_dir);
    // The keys are shared by all roots of a scan, so a version met both through its game root and
    // through its own folder becomes one candidate.
    if (!walk.keys.insert(key).second) continue;

    Candidate c;
    c.key = std::move(key);
    c.name = name;
    c.version = name;
    // A version that cannot be used is still listed, with the reason why. The checks run in order
    // and stop at the first failure: resolving, main class, JAR path, JAR file.
    if (auto resolved = install::resolve_version_json(root, name); !resolved) {
      c.reason = resolved.error();
      c.loader = loader_of_file(metadata);
    } else {
      c.loader = install::detect_loader_from_libraries(resolved->json);
      auto main_class = resolved->json.find("mainClass");
      if (main_class == resolved->json.end() || !main_class->is_string()) {
        c.reason = kNoGameEntry;
      } else if (auto jar = install::version_file_path(root, resolved->jar, "jar"); !jar) {
        c.reason = jar.error();
      } else if (!regular_file_at(*jar)) {
        c.reason = fmt::format("缺少核心 JAR：{}，请在原启动器补全。", resolved->jar);
      }
    }
    c.root = state::display_path(root);
    c.game_dir = state::display_path(game_dir);
    c.reference_allowed = !isolated;
    // Must follow the checks above: ready means that none of them set a reason.
    c.ready = !c.reason;
    c.already_added = listed_already(instances, root, name);
    walk.candidates.push_back(std::move(c));
  }
}

}  // namespace quendari::import
