// Forge and NeoForge: which installer build to fetch when none was named.
#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "install/install_loader.hpp"
#include "install/loader_versions.hpp"
#include "state/app_http_client.hpp"
#include "net/metadata_fetch.hpp"

namespace quendari::install {

namespace {

// Game "1.20.1" with Forge "47.2.0" gives the file forge-1.20.1-47.2.0-installer.jar in the folder
// 1.20.1-47.2.0 below the Maven root.
LoaderInstaller forge_installer(const std::string& game, const std::string& forge) {
  const std::string build = game + "-" + forge;
  const std::string file = "forge-" + build + "-installer.jar";
  return {std::string(kForgeMavenRoot) + "/" + build + "/" + file, file};
}

// Unlike Forge, the path carries no separate game version, since NeoForge numbers derive from it.
LoaderInstaller neoforge_installer(const std::string& version) {
  const std::string file = "neoforge-" + version + "-installer.jar";
  return {std::string(kNeoForgeMavenRoot) + "/" + version + "/" + file, file};
}

// "1.21.4" -> "21.4.", "1.21" -> "21.0."; none for versions before 1.x.
std::optional<std::string> neoforge_prefix(const std::string& game) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = game.find('.', start);
    // For the last part `dot` is npos; the count is then larger than the rest and substr cuts it
    // at the end of the text.
    parts.push_back(game.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2 || parts[0] != "1") return std::nullopt;
  // The closing dot keeps "21.4." from also matching "21.40.1". Parts after the third are ignored.
  return parts[1] + "." + (parts.size() > 2 ? parts[2] : "0") + ".";
}

}  // namespace

// A named version is turned into an address without any request; otherwise the promotions list is
// read and the game's entry looked up.
Result<LoaderInstaller> pick_forge_installer(state::AppState& state, const LoaderRequest& request) {
  if (request.version) return forge_installer(request.game, *request.version);
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  auto promotions = net::fetch_metadata_json(*client, kForgePromotionsUrl);
  if (!promotions) return fail(std::move(promotions.error()));
  // Points into `promotions`, which has to outlive it. It stays null when the answer has no
  // `promos` object, and that ends in the same error as a game without an entry.
  const nlohmann::json* promos = nullptr;
  if (promotions->is_object()) {
    auto it = promotions->find("promos");
    if (it != promotions->end() && it->is_object()) promos = &*it;
  }
  std::optional<std::string> forge;
  // The order is the preference: "1.20.1-latest" is tried only if "1.20.1-recommended" is missing
  // or not text.
  for (const char* kind : {"-recommended", "-latest"}) {
    if (!promos) break;
    auto it = promos->find(request.game + kind);
    if (it != promos->end() && it->is_string()) {
      forge = it->get<std::string>();
      break;
    }
  }
  if (!forge) return fail(fmt::format("Minecraft {} 暂无可安装的 Forge", request.game));
  // The value goes into a file name and an address.
  if (!is_valid_loader_version(*forge)) return fail("Forge 版本号无效");
  return forge_installer(request.game, *forge);
}

// Without a named version, the Maven list is filtered by the prefix made from the game version and
// the highest remaining number is taken.
Result<LoaderInstaller> pick_neoforge_installer(state::AppState& state, const LoaderRequest& request) {
  if (request.version) return neoforge_installer(*request.version);
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  auto list = fetch_loader_versions(*client, std::string(kNeoForgeMavenRoot) + "/maven-metadata.xml");
  if (!list) return fail(std::move(list.error()));
  if (request.game == "1.20.1") return fail("NeoForge 自动安装支持 1.20.2 及以后版本；1.20.1 请使用 Forge。");
  const auto prefix = neoforge_prefix(request.game);
  if (!prefix) return fail("这个版本暂不支持 NeoForge 自动安装");

  // Only digits and dots may stand between the tags, so an entry such as 21.4.1-beta does not
  // match at all. This is what makes the collected list the stable one.
  static const RE2 kVersionTag("<version>([0-9.]+)</version>");
  std::vector<std::string> stable;
  // A view into `list` that each FindAndConsume call moves past its match, which is how the loop
  // advances and ends.
  re2::StringPiece input(*list);
  std::string version;
  while (RE2::FindAndConsume(&input, kVersionTag, &version)) {
    if (version.starts_with(*prefix)) stable.push_back(version);
  }
  if (stable.empty()) return fail(fmt::format("Minecraft {} 暂无稳定版 NeoForge", request.game));
  // Compared as numbers, so 21.4.10 sorts after 21.4.9, which plain text order would reverse. The
  // highest version ends up at the back.
  std::stable_sort(stable.begin(), stable.end(), [](const auto& a, const auto& b) { return dotted_version_less(a, b); });
  return neoforge_installer(stable.back());
}

}  // namespace quendari::install
