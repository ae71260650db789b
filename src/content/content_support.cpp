/*
 * Works out what an instance can hold from two sources: the libraries of its resolved version
 * record and the enabled jars in its mods folder. detect_content_support gathers both into one
 * ContentSupport, and the two functions after it run it afresh, so a jar added or renamed counts
 * at the next call. A jar that cannot be read adds no facts, while a version that cannot be
 * resolved or a jar entry that cannot be examined makes the whole detection fail.
 */
#include "content/content_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include <nlohmann/json.hpp>

#include "content/mod_scan.hpp"
#include "content/mods_folder.hpp"
#include "content/modrinth_query.hpp"
#include "core/unicode_lower.hpp"
#include "content/version_names.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "formats/jar_entry_reader.hpp"
#include "install/instance_version.hpp"
#include "install/version_resolve.hpp"
#include "state/file_safety.hpp"
#include "state/folder_entries.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

constexpr std::uint64_t kFabricModJsonMaxBytes = 65'536;

// Matches the group part of a library name: OptiFine:OptiFine:1.20.1_HD_U_I6 is lower-cased and
// then starts with `optifine:`. The colon keeps out groups that merely begin with the same
// letters. Items of an unexpected shape are skipped.
bool optifine_library(const json& libraries) {
  if (!libraries.is_array()) return false;
  for (const auto& library : libraries) {
    if (!library.is_object()) continue;
    auto name = library.find("name");
    if (name == library.end() || !name->is_string()) continue;
    if (ascii_lower(name->get_ref<const std::string&>()).starts_with("optifine:")) return true;
  }
  return false;
}

struct JarFacts {
  bool optifine = false;
  bool iris = false;
};

JarFacts read_jar_facts(const std::filesystem::path& path) {
  JarFacts facts;
  auto jar = formats::JarEntryReader::open(path);
  if (!jar) return facts;
  // Presence of the entry is enough, so the class is not read and the first hit ends the search.
  for (std::string_view entry : kOptiFineClassEntries) {
    if (jar->entry_size(entry)) {
      facts.optifine = true;
      break;
    }
  }
  if (jar->entry_size("fabric.mod.json")) {
    auto text = jar->read_entry("fabric.mod.json", kFabricModJsonMaxBytes);
    if (text && is_valid_utf8(*text)) {
      // Exceptions are off, so broken JSON gives a discarded value and means no Iris. The id is
      // compared exactly: `Iris` does not count.
      json value = json::parse(*text, nullptr, false);
      facts.iris = !value.is_discarded() && mod_json_id(value) == "iris";
    }
  }
  return facts;
}

}  // namespace

std::optional<std::string> mod_json_id(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// kLoaderMarkers decides the order, not the position in the text: Quilt libraries that also name
// net.fabricmc yield fabricmc. Invalid UTF-8 is replaced, because dump would throw on it by
// default.
std::optional<std::string_view> loader_marker_in(const json& libraries) {
  std::string text = ascii_lower(libraries.dump(-1, ' ', false, json::error_handler_t::replace));
  for (std::string_view marker : kLoaderMarkers) {
    if (text.find(marker) != std::string::npos) return marker;
  }
  return std::nullopt;
}

Result<ContentSupport> detect_content_support(state::AppState& state, const state::Instance& instance) {
  auto resolved = install::resolve_version_json(install::version_store_root(state, instance), instance.version);
  if (!resolved) return fail(std::move(resolved.error()));
  ContentSupport support;
  support.game_version = resolved->jar;

  // Used when there is no libraries key, so both tests below see null and find nothing. Otherwise
  // the pointer leads into resolved->json, which has to stay alive until they are done.
  static const json kNull;
  const json* libraries = &kNull;
  if (resolved->json.is_object()) {
    if (auto it = resolved->json.find("libraries"); it != resolved->json.end()) libraries = &*it;
  }
  support.mod_loader = loader_marker_in(*libraries).has_value();
  support.optifine = optifine_library(*libraries);
  support.simulation_distance = supports_simulation_distance(support.game_version);

  const std::filesystem::path game_dir = instance.game_dir;
  auto mods_dir = state::confine_relative_path(game_dir, "mods");
  if (!mods_dir) return fail(std::move(mods_dir.error()));
  struct stat folder {};
  if (::stat(mods_dir->c_str(), &folder) == 0) {
    Q_TRY(state::for_each_folder_entry(*mods_dir, kModScanMaxEntries, [&](int folder_fd, std::string_view raw) -> Status {
      // Disabled jars end in ".jar.disabled" and never count.
      std::string name = utf8_lossy(raw);
      if (!unicode_lower(name).ends_with(".jar")) return ok();
      // The raw bytes are kept for opening the file, since utf8_lossy may have changed the name.
      const std::string stored(raw);
      struct stat own {};
      if (::fstatat(folder_fd, stored.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_system_error());
      if (S_ISLNK(own.st_mode)) return ok();
      if (auto checked = check_mods_entry_name(game_dir, name); !checked) return fail(std::move(checked.error()));
      // Only regular files are opened: a FIFO named like a jar would block.
      if (!S_ISREG(own.st_mode)) return ok();
      JarFacts facts = read_jar_facts(*mods_dir / stored);
      // Facts add up over the scan, so a jar without OptiFine does not clear what the libraries or
      // an earlier jar showed.
      support.optifine = support.optifine || facts.optifine;
      support.iris = support.iris || facts.iris;
      return ok();
    }));
  }
  support.shaders = support.iris || support.optifine;
  return support;
}

// Kinds other than mods and shaders pass whenever detection itself succeeds.
Status require_content_support(state::AppState& state, const state::Instance& instance, std::string_view kind) {
  auto support = detect_content_support(state, instance);
  if (!support) return fail(std::move(support.error()));
  if (kind == "mods" && !support->mod_loader) return fail("此实例未检测到模组加载器，不能管理模组。");
  if (kind == "shaders" && !support->shaders) return fail("未检测到 Iris 或 OptiFine。安装兼容的光影组件后可管理光影包。");
  return ok();
}

Result<std::vector<std::string>> shader_loader_present(state::AppState& state, const state::Instance& instance) {
  auto support = detect_content_support(state, instance);
  if (!support) return fail(std::move(support.error()));
  std::vector<std::string> names;
  if (support->iris) names.emplace_back("iris");
  if (support->optifine) names.emplace_back("optifine");
  return names;
}

}  // namespace quendari::content
