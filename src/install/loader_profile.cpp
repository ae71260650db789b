// Fabric and Quilt: the loader record (profile) comes ready from the loader's
// metadata service and is stored as it came.
#include <nlohmann/json.hpp>

#include "install/install_loader.hpp"
#include "install/version_files.hpp"
#include "state/app_http_client.hpp"
#include "net/metadata_fetch.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace {

// The first stable loader (or one whose version has no "-"), else the first.
Result<std::string> choose_loader_version(const nlohmann::json& list) {
  // Entries are walked in the order the service sends them, and the first that qualifies wins;
  // versions are not compared with each other.
  if (!list.is_array()) return fail("加载器列表格式无效");
  const nlohmann::json* chosen = nullptr;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto loader = entry.find("loader");
    if (loader == entry.end() || !loader->is_object()) continue;
    const auto stable = loader->find("stable");
    const auto version = loader->find("version");
    // Either sign is enough: version "0.15.0" is taken even when `stable` is false or missing,
    // while "0.27.0-beta.1" needs `stable` to be true.
    if ((stable != loader->end() && stable->is_boolean() && stable->get<bool>()) ||
        (version != loader->end() && version->is_string() &&
         version->get_ref<const std::string&>().find('-') == std::string::npos)) {
      chosen = &entry;
      break;
    }
  }
  // The fallback takes the first entry unseen, possibly one the loop skipped as malformed, so its
  // shape is checked again below. An empty list leaves `chosen` null.
  if (!chosen && !list.empty()) chosen = &list.front();
  if (!chosen || !chosen->is_object()) return fail("没有可安装的加载器版本");
  const auto loader = chosen->find("loader");
  if (loader == chosen->end() || !loader->is_object()) return fail("没有可安装的加载器版本");
  const auto version = loader->find("version");
  if (version == loader->end() || !version->is_string()) return fail("没有可安装的加载器版本");
  return version->get<std::string>();
}

}  // namespace

// Settles the loader version, fetches the finished profile for that game and loader, and stores it
// under the id found inside. The returned text is that id, not the loader version.
Result<std::string> install_loader_profile(state::AppState& state, const LoaderRequest& request) {
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  // Any key other than "fabric" is sent to the Quilt service, so the caller must pass only these
  // two. The same base address serves both the version list and the profile.
  const std::string base =
      std::string(request.key == "fabric" ? kFabricMetaRoot : kQuiltMetaRoot) + "/versions/loader/" + request.game;
  std::string loader_version;
  // A named version skips the list request, so a wrong one shows up only when the profile is
  // fetched.
  if (request.version) {
    loader_version = *request.version;
  } else {
    auto list = net::fetch_metadata_json(*client, base);
    if (!list) return fail(std::move(list.error()));
    auto chosen = choose_loader_version(*list);
    if (!chosen) return fail(std::move(chosen.error()));
    loader_version = std::move(*chosen);
  }
  auto profile = net::fetch_metadata_json(*client, base + "/" + loader_version + "/profile/json");
  if (!profile) return fail(std::move(profile.error()));
  const auto id = profile->is_object() ? profile->find("id") : profile->end();
  if (!profile->is_object() || id == profile->end() || !id->is_string()) return fail("加载器配置缺少版本 ID");
  const std::string version_id = id->get<std::string>();
  // The id comes from the network and becomes part of a path, so a refusal by version_file_path
  // must stop the work before anything is written.
  auto file = version_file_path(request.root, version_id, "json");
  if (!file) return fail(std::move(file.error()));
  // The profile is serialised again with two-space indentation: its values are kept, but the bytes
  // may differ from the download.
  Q_TRY(state::write_file_atomically(*file, profile->dump(2)));
  return version_id;
}

}  // namespace quendari::install
