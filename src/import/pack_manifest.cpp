/*
 * Reads the index out of an MRPACK archive and turns it into a manifest that the download code can
 * use as it stands. Reading bounds the size and parses the JSON; parsing then checks format, name,
 * versions and loader before it looks at the file list. Entries are first checked for their types,
 * all of them, and only then for their values. The first broken rule ends the work with its
 * message, so a caller never receives a partial manifest.
 */
#include "import/pack_manifest.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode_lower.hpp"
#include "import/pack_download_url.hpp"
#include "import/pack_name.hpp"
#include "import/pack_target_path.hpp"

namespace quendari::import {
namespace {

using nlohmann::json;

// A whole-text match: RE2's "$" does not let a trailing line break through.
bool is_version_text(const std::string& text) {
  // Neither slashes nor spaces are in the set, so "1.20.1" and "0.15.0+build" pass while "1.20/x"
  // does not.
  static const RE2 pattern(R"(^[A-Za-z0-9_.+\-]{1,120}$)");
  return RE2::FullMatch(text, pattern);
}

// Pairs the key used under "dependencies" with the loader name stored in the manifest:
// "fabric-loader" becomes "fabric".
struct LoaderKey {
  const char* dependency;
  const char* loader;
};
constexpr std::array<LoaderKey, 4> kLoaderKeys = {{
    {"forge", "forge"}, {"neoforge", "neoforge"}, {"fabric-loader", "fabric"}, {"quilt-loader", "quilt"}}};

// Keeps the client marker beside the file only until unsupported entries are dropped. An entry
// without "env", or without "client" in it, counts as required.
struct RawEntry {
  PackFile file;
  std::string client = "required";
};

// One element of "files" with the types the index promises; nothing for any
// value of another type.
std::optional<RawEntry> read_entry(const json& value) {
  if (!value.is_object()) return std::nullopt;
  RawEntry entry;
  auto path = value.find("path");
  auto hashes = value.find("hashes");
  auto downloads = value.find("downloads");
  auto size = value.find("fileSize");
  if (path == value.end() || !path->is_string()) return std::nullopt;
  if (hashes == value.end() || !hashes->is_object()) return std::nullopt;
  if (downloads == value.end() || !downloads->is_array()) return std::nullopt;
  // Refuses negative numbers and fractions, including 10.0, so the conversion below cannot change
  // the value.
  if (size == value.end() || !size->is_number_unsigned()) return std::nullopt;
  entry.file.path = path->get<std::string>();
  // Every digest must be a string, even under a name that is not used later.
  for (const auto& [name, digest] : hashes->items()) {
    if (!digest.is_string()) return std::nullopt;
    entry.file.hashes.emplace(name, digest.get<std::string>());
  }
  for (const auto& address : *downloads) {
    if (!address.is_string()) return std::nullopt;
    entry.file.downloads.push_back(address.get<std::string>());
  }
  entry.file.file_size = size->get<std::uint64_t>();
  if (auto env = value.find("env"); env != value.end()) {
    if (!env->is_object()) return std::nullopt;
    for (const auto& [side, support] : env->items())
      if (!support.is_string()) return std::nullopt;
    // Taken as written; parse_mrpack_index decides whether the word is one it knows.
    if (auto client = env->find("client"); client != env->end()) entry.client = client->get<std::string>();
  }
  return entry;
}

std::optional<std::string> hash_of(const PackFile& file, const char* name) {
  auto found = file.hashes.find(name);
  if (found == file.hashes.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// An absent value fails like a malformed one, so callers need no separate test for a missing hash.
bool is_hex_digest(const std::optional<std::string>& value, std::size_t length) {
  if (!value || value->size() != length) return false;
  return std::ranges::all_of(*value, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

Result<std::optional<nlohmann::json>> read_mrpack_index(const formats::ZipArchive& archive) {
  auto located = archive.locate(kPackIndexName);
  if (!located) return fail("无法读取整合包清单");
  // No index is a success holding nothing, which lets a caller tell another kind of archive from a
  // damaged one.
  if (!*located) return std::optional<json>{};
  auto info = archive.entry(**located);
  if (!info) return fail("无法读取整合包清单");
  if (info->size > kPackIndexMaxBytes) return fail("MRPACK 清单过大");
  auto reader = archive.open_entry(**located);
  if (!reader) return fail(reader.error());
  std::string bytes;
  char buffer[65536];
  // The stated size is not relied on: reading stops at 8,388,609 bytes, one above the limit,
  // however much the entry yields.
  while (bytes.size() <= kPackIndexMaxBytes) {
    auto got = reader->read(buffer, std::min<std::size_t>(sizeof buffer, kPackIndexMaxBytes + 1 - bytes.size()));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    bytes.append(buffer, *got);
  }
  // With exceptions switched off, bad JSON comes back as a discarded value.
  json parsed = json::parse(bytes, nullptr, false);
  if (parsed.is_discarded()) return fail("MRPACK 清单不是有效 JSON");
  return std::optional<json>(std::move(parsed));
}

Result<PackManifest> parse_mrpack_index(const nlohmann::json& index) {
  // Static because field returns references to it. Being null, it fails the type tests below just
  // as a wrong value does.
  static const json kMissing;
  auto field = [&](const json& object, const char* key) -> const json& {
    if (!object.is_object()) return kMissing;
    auto found = object.find(key);
    return found == object.end() ? kMissing : *found;
  };
  const json& format = field(index, "formatVersion");
  const json& game = field(index, "game");
  // The type test comes first, so get is not called on a string or null. A version written as 1.0
  // is a float and is refused.
  if (!format.is_number_integer() || format.get<std::int64_t>() != 1 || game != "minecraft")
    return fail("仅支持 Minecraft MRPACK 格式版本 1。");

  PackManifest manifest;
  const json& name = field(index, "name");
  // A missing name, or one that is not text, falls back to the default instead of refusing the
  // pack.
  manifest.name = sanitize_pack_name(name.is_string() ? name.get<std::string>() : kDefaultPackName);

  const json& dependencies = field(index, "dependencies");
  if (!dependencies.is_object()) return fail("整合包缺少依赖清单");
  const json& minecraft = field(dependencies, "minecraft");
  if (!minecraft.is_string()) return fail("整合包缺少 Minecraft 版本");
  manifest.game_version = minecraft.get<std::string>();
  if (!is_version_text(manifest.game_version)) return fail("整合包的 Minecraft 版本无效");
  manifest.loader = "vanilla";
  for (const auto& key : kLoaderKeys) {
    const json& version = field(dependencies, key.dependency);
    // field gives null both for an absent key and for an explicit null. Only the absent key is
    // skipped; the explicit null goes on and fails as an invalid version.
    if (version.is_null() && !dependencies.contains(key.dependency)) continue;
    // A version already set means an earlier key matched, so "forge" together with "quilt-loader"
    // ends here.
    if (manifest.loader_version) return fail("整合包同时声明多个加载器，未自动猜测。");
    if (!version.is_string() || !is_version_text(version.get<std::string>())) return fail("加载器版本无效");
    manifest.loader = key.loader;
    manifest.loader_version = version.get<std::string>();
  }
  // nlohmann keeps object keys in ascending byte order.
  for (const auto& [key, value] : dependencies.items()) {
    const bool known = key == "minecraft" || std::ranges::any_of(kLoaderKeys, [&](const LoaderKey& k) {
                         return key == k.dependency;
                       });
    if (!known) return fail(fmt::format("整合包要求暂未支持的组件：{}", key));
  }

  const json& files = field(index, "files");
  if (!files.is_array()) return fail("整合包文件清单无效");
  std::vector<RawEntry> entries;
  // Capped so that a huge list cannot force a huge reservation up front.
  entries.reserve(std::min<std::size_t>(files.size(), kPackMaxFiles + 1));
  for (const auto& value : files) {
    auto entry = read_entry(value);
    if (!entry) return fail("整合包文件清单无效");
    entries.push_back(std::move(*entry));
  }
  // Counted after the type checks, and unsupported entries count too.
  if (entries.size() > kPackMaxFiles) return fail("整合包文件数量超过 1 万个");

  std::unordered_set<std::string> seen;
  std::uint64_t total = 0;
  for (auto& entry : entries) {
    Q_TRY(check_pack_target_path(entry.file.path));
    // Compared in lower case: "mods/A.jar" and "mods/a.jar" would be one file on a file system
    // that ignores case.
    if (!seen.insert(unicode_lower(entry.file.path)).second) return fail("整合包清单有重复的目标路径");
    if (entry.client != "required" && entry.client != "optional" && entry.client != "unsupported")
      return fail("整合包客户端环境标记无效");
    // Skipped entries have passed the path, duplicate and marker rules, but their size, hashes and
    // addresses are not looked at and do not add to the total.
    if (entry.client == "unsupported") continue;
    if (entry.file.file_size > kPackFileMaxBytes || entry.file.downloads.empty() ||
        entry.file.downloads.size() > kPackMaxDownloads)
      return fail("整合包文件大小或下载地址数量无效");
    if (total + entry.file.file_size < total) return fail("整合包大小溢出");
    total += entry.file.file_size;
    // Exactly the limit is allowed: 32 files of 536,870,912 bytes make 17,179,869,184, and one
    // more byte is refused.
    if (total > kPackMaxTotalBytes) return fail("整合包文件总大小超过 16 GB");
    // Two hex digits stand for one byte: 40 for the 20 of SHA-1, 128 for the 64 of SHA-512. Both
    // hashes are required.
    if (!is_hex_digest(hash_of(entry.file, "sha1"), 40)) return fail("整合包文件缺少有效的 sha1 校验值");
    if (!is_hex_digest(hash_of(entry.file, "sha512"), 128)) return fail("整合包文件缺少有效的 sha512 校验值");
    // Requests use the text as checked.
    for (auto& address : entry.file.downloads) {
      // One refused address rejects the whole pack, even if the file lists others that pass.
      auto checked = check_pack_download_url(address);
      if (!checked) return fail(checked.error());
      address = std::move(*checked);
    }
    manifest.files.push_back(std::move(entry.file));
  }
  return manifest;
}

}  // namespace quendari::import
