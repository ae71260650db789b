/*
 * Gives the assistant a restricted view of the data folder: one level of names, without sensitive
 * entries or links. is_sensitive_path is the common rule, used by the listing and as the first
 * step of the write check, so widening it affects both. The checks work on path text alone and do
 * not touch the disk; only resolving the root and listing do.
 */
#include "assistant/data_folder_view.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"

namespace quendari::assistant {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 8> kSensitiveComponents = {
    ".git", ".local", "node_modules", "target", ".ssh", ".aws", ".gnupg", ".tolvaren-backups"};
constexpr std::array<std::string_view, 6> kSensitiveEndings = {".pem", ".key", ".p12", ".pfx", "credentials.json",
                                                               "provider.json"};
// The headless channel's per-run token lies in the data folder.
constexpr std::string_view kChannelToken = "channel-token";

template <class Visit>
void for_each_component(std::string_view path, Visit&& visit) {
  // Empty components are visited too: "a//b" gives "a", "" and "b", and an empty path gives a
  // single empty one.
  std::size_t from = 0;
  for (;;) {
    const auto at = path.find('/', from);
    visit(path.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return;
    from = at + 1;
  }
}

}  // namespace

Result<fs::path> resolve_app_data_root(const fs::path& data_dir) {
  std::error_code ec;
  // canonical() needs the folder to exist, so a missing one fails here and not later in the
  // listing.
  auto root = fs::canonical(data_dir, ec);
  if (ec) return fail(kDataRootUnreachable);
  return root;
}

bool is_sensitive_path(std::string_view path) {
  bool sensitive = false;
  for_each_component(path, [&](std::string_view component) {
    // Components must match in full and in letter case, except that ".env" is a prefix and also
    // covers ".env.local".
    if (std::find(kSensitiveComponents.begin(), kSensitiveComponents.end(), component) != kSensitiveComponents.end() ||
        (component.size() >= 4 && component.starts_with(".env")) || component == kChannelToken)
      sensitive = true;
  });
  if (sensitive) return true;
  // The endings ignore case and look at the end of the whole path, so "certs/Server.PEM" and
  // "old-provider.json" are both sensitive.
  const auto lower = ascii_lower(path);
  return std::any_of(kSensitiveEndings.begin(), kSensitiveEndings.end(),
                     [&](std::string_view ending) { return std::string_view(lower).ends_with(ending); });
}

bool is_protected_write_target(std::string_view path) {
  if (is_sensitive_path(path)) return true;
  const auto slash = path.find('/');
  // Without a slash the count is npos and the whole path is the first component, so "file-backups"
  // itself is covered as well as what lies below it.
  const auto first = path.substr(0, slash);
  if (first == "file-backups") return true;
  if (slash != std::string_view::npos) return false;
  // Only top-level state files are protected: "state-1.json" is, "instances/state.json" is not.
  return path == "state.json" || (path.starts_with("state-") && path.ends_with(".json"));
}

Result<nlohmann::json> list_files(const fs::path& data_dir) {
  auto root = resolve_app_data_root(data_dir);
  if (!root) return fail(root.error());
  std::error_code ec;
  fs::directory_iterator it(*root, ec);
  if (ec) return fail(system_error_text(ec.value()));

  nlohmann::json entries = nlohmann::json::array();
  std::size_t examined = 0;
  // The limit applies to examined entries, hidden ones included, so a large folder can yield fewer
  // names than the limit.
  for (; it != fs::directory_iterator() && examined < kListFilesMaxEntries; it.increment(ec)) {
    if (ec) break;
    const auto status = it->symlink_status(ec);
    if (ec) continue;  // unreadable: skipped and not counted
    ++examined;
    const auto name = utf8_lossy(it->path().filename().native());
    // symlink_status does not follow links, so a link is recognised as one and dropped, whatever
    // it points to.
    if (is_sensitive_path(name) || fs::is_symlink(status)) continue;
    entries.push_back({{"directory", fs::is_directory(status)}, {"name", name}});
  }
  return nlohmann::json{{"entries", std::move(entries)}, {"folder", utf8_lossy(root->filename().native())}};
}

}  // namespace quendari::assistant
