/*
 * Builds the list of files that a version needs on disk, for download_all to fetch. It starts with
 * the libraries of the launch version, then adds the game's client jar, its logging file and its
 * asset objects. The asset index is downloaded during this step, because its contents name the
 * objects. At the end, items with the same destination are reduced to the first one.
 */
#include <set>

#include <nlohmann/json.hpp>

#include "install/install_steps.hpp"
#include "install/version_resolve.hpp"
#include "net/download_fallback.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace {

// A missing key, a value of another type and a parent that is no object all give nullopt, so
// callers need one check only.
std::optional<std::string> text_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Answers a shared null instead of failing, so lookups can be nested: if downloads is missing, the
// inner call gives null and the outer one gives null again. The reference points into object, so
// don't pass a temporary.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// The hash becomes part of a path that doesn't go through confine_relative_path. Exactly 40 hex
// digits leave no room for a slash or dots that could lead out of the objects folder.
bool is_lower_sha1(const std::string& hash) {
  if (hash.size() != 40) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Status append_client_and_logging(const std::filesystem::path& root, const GameRecord& game,
                                 std::vector<DownloadItem>& items) {
  const auto& client = member(member(game.record, "downloads"), "client");
  const auto client_url = text_at(client, "url");
  if (!client_url) return fail("客户端地址缺失");
  // game.id becomes part of the path, so the path is confined to root before use.
  auto jar = state::confine_relative_path(root, "versions/" + game.id + "/" + game.id + ".jar");
  if (!jar) return fail(std::move(jar.error()));
  items.push_back({*client_url, *jar, text_at(client, "sha1")});

  const auto& file = member(member(member(game.record, "logging"), "client"), "file");
  // The logging file is optional and its absence is no error. Once the object is there, though,
  // both its id and its url are required.
  if (!file.is_object()) return ok();
  const auto id = text_at(file, "id");
  if (!id) return fail("日志配置缺少名称");
  const auto url = text_at(file, "url");
  if (!url) return fail("日志配置缺少地址");
  auto destination = state::confine_relative_path(root, "assets/log_configs/" + *id);
  if (!destination) return fail(std::move(destination.error()));
  items.push_back({*url, *destination, text_at(file, "sha1")});
  return ok();
}

Status append_assets(const net::Client& client, const std::filesystem::path& root, const GameRecord& game,
                     const runtime::CancelFlag& cancel, std::vector<DownloadItem>& items) {
  const auto& index = member(game.record, "assetIndex");
  const auto id = text_at(index, "id");
  if (!id) return fail("资源索引缺失");
  auto destination = state::confine_relative_path(root, "assets/indexes/" + *id + ".json");
  if (!destination) return fail(std::move(destination.error()));
  const auto url = text_at(index, "url");
  if (!url) return fail("资源地址缺失");
  // Fetched now rather than added to items, since the next line has to read it. This makes
  // building the list depend on the network and on cancel.
  Q_TRY(net::download_with_fallback(client, *url, *destination, cancel, text_at(index, "sha1")));
  auto parsed = read_json_file(*destination);
  if (!parsed) return fail(std::move(parsed.error()));
  const auto& objects = member(*parsed, "objects");
  if (!objects.is_object()) return fail("资源索引无效");
  // Thousands of objects: each address and path is put together as text once,
  // not through a chain of temporaries.
  const std::string url_base = std::string(kAssetBaseUrl) + "/";
  const std::string folder_base = (root / "assets" / "objects").string() + "/";
  items.reserve(items.size() + objects.size());
  // nlohmann keeps object members in ascending key order.
  for (const auto& [name, object] : objects.items()) {
    auto hash = text_at(object, "hash");
    if (!hash) return fail("资源哈希缺失");
    if (!is_lower_sha1(*hash)) return fail("资源哈希无效。");
    // Objects lie in folders named after the first two digits: a hash starting with ab12 goes to
    // ab/ab12…, in the address and on disk alike.
    const std::string rest = hash->substr(0, 2) + "/" + *hash;
    items.push_back({url_base + rest, std::filesystem::path(folder_base + rest), std::move(hash)});
  }
  return ok();
}

}  // namespace

Result<std::vector<DownloadItem>> build_download_list(const net::Client& client, const std::filesystem::path& root,
                                                      const GameRecord& game, const std::string& launch_id,
                                                      const runtime::CancelFlag& cancel) {
  // launch_id and game can name different versions: the libraries come from the first, the client
  // jar, logging file and assets from the second.
  auto resolved = resolve_version_json(root, launch_id);
  if (!resolved) return fail(std::move(resolved.error()));
  auto libraries = resolve_libraries(root, resolved->json);
  if (!libraries) return fail(std::move(libraries.error()));
  std::vector<DownloadItem> items = std::move(libraries->downloads);
  Q_TRY(append_client_and_logging(root, game, items));
  Q_TRY(append_assets(client, root, game, cancel, items));

  std::set<std::string> seen;
  std::vector<DownloadItem> unique;
  unique.reserve(items.size());
  for (auto& item : items) {
    // insert reports true only for a path not seen before, so the earliest item keeps its address
    // and digest, and a library wins over a later item. Two asset names with the same hash share a
    // path and give one download. Without this, two workers could write the same file at once.
    if (seen.insert(item.path.string()).second) unique.push_back(std::move(item));
  }
  return unique;
}

}  // namespace quendari::install
