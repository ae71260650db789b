/*
 * Scans one content folder, completes the missing SHA-1 hashes, asks Modrinth about them in
 * batches and stores the merged list in the inventory cache. Hashing comes before any request, so
 * a file that cannot be hashed fails the call without network use. The cache is written after the
 * last batch, so a failed request returns before that write.
 */
#include "content/installed_by_sha1.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/catalog_inventory.hpp"
#include "content/catalog_kinds.hpp"
#include "content/content_hash.hpp"
#include "content/modrinth_api.hpp"
#include "core/json_members.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

}  // namespace

Result<std::vector<LocalMod>> installed_by_sha1(state::AppState& state, std::string_view instance_id,
                                                std::string_view kind) {
  auto list = scan_content_folder(state, instance_id, kind);
  if (!list) return fail(std::move(list.error()));
  const std::string_view folder = catalog_folder_name(kind);
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  for (auto& entry : *list) {
    // A record that comes from the scan with a hash is not read again.
    if (!entry.sha1.empty()) continue;
    auto path = state::confine_relative_path(instance->game_dir, fmt::format("{}/{}", folder, entry.file));
    if (!path) return fail(std::move(path.error()));
    auto sha1 = sha1_regular_file(*path);
    if (!sha1) return fail(std::move(sha1.error()));
    entry.sha1 = std::move(*sha1);
  }

  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  // 230 records go out as 100, 100 and 30; an empty list sends nothing.
  for (std::size_t start = 0; start < list->size(); start += kHashesPerRequest) {
    const std::size_t end = std::min(list->size(), start + kHashesPerRequest);
    json hashes = json::array();
    for (std::size_t i = start; i < end; ++i) hashes.push_back((*list)[i].sha1);
    const json body = {{"hashes", std::move(hashes)}, {"algorithm", "sha1"}};
    auto answer = modrinth_request(*client, "/version_files", &body);
    if (!answer) return fail(std::move(answer.error()));
    if (!answer->is_object()) continue;
    // Goes through the whole list, not just this batch, so every record with an answered hash is
    // filled. A hash absent from the answer keeps the identity the scan gave it.
    for (auto& entry : *list) {
      auto it = answer->find(entry.sha1);
      if (it == answer->end()) continue;
      // A hash answered with something other than an object loses both identifiers.
      entry.project_id = it->is_object() ? json_text_copy(*it, "project_id") : std::nullopt;
      entry.version_id = it->is_object() ? json_text_copy(*it, "id") : std::nullopt;
    }
  }
  Q_TRY(write_catalog_cache(state.data_dir, catalog_cache_key(instance_id, kind), *list));
  return std::move(*list);
}

}  // namespace quendari::content
