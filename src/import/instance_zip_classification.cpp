/*
 * Decides from the entry list and the root manifest whether an archive can go on as a complete
 * game folder. The manifest is checked first, so a CurseForge pack gets its own message rather
 * than one about size or a missing version. One pass over the entries then checks names, adds up
 * sizes and looks for a version JSON.
 */
#include "import/instance_zip_classification.hpp"

#include <re2/re2.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "formats/zip_entry_name.hpp"

namespace quendari::import {
namespace {

constexpr std::uint64_t kMaxTotalBytes = 17'179'869'184;
constexpr std::uint64_t kMaxEntryBytes = 536'870'912;

// Up to 2 MiB of the root "manifest.json", parsed; read errors keep what was read.
std::optional<nlohmann::json> root_manifest(const formats::ZipArchive& archive) {
  auto index = archive.locate("manifest.json");
  if (!index || !*index) return std::nullopt;
  auto reader = archive.open_entry(**index);
  if (!reader) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  // The read stops at kManifestReadBytes, so a longer manifest is cut off and normally no longer
  // parses, which counts as having none.
  while (bytes.size() < kManifestReadBytes) {
    auto got = reader->read(buffer, std::min<std::size_t>(sizeof buffer, kManifestReadBytes - bytes.size()));
    if (!got || *got == 0) break;
    bytes.append(buffer, *got);
  }
  auto parsed = nlohmann::json::parse(bytes, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

bool is_curseforge_manifest(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_object()) return false;
  auto type = value->find("manifestType");
  auto files = value->find("files");
  return type != value->end() && *type == "minecraftModpack" && files != value->end() && files->is_array() &&
         !files->empty();
}

Status classify_instance_zip(const formats::ZipArchive& archive) {
  if (is_curseforge_manifest(root_manifest(archive))) return fail(kCurseForgePack);
  // Matches "pack/versions/1.20.1/1.20.1.json" but not "myversions/a/a.json"; the file need not be
  // named after its folder.
  static const RE2 version_json(R"((^|/)versions/[^/]+/[^/]+\.json$)");
  std::uint64_t total = 0;
  bool found = false;
  // Every entry is vetted and counted, also after a version JSON was found.
  for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
    auto entry = archive.entry(i);
    if (!entry || !archive.open_entry(i)) return fail("ZIP 条目无效");
    auto name = formats::check_zip_entry_name(*entry);
    if (!name) return fail(name.error());
    // An unsigned sum that wraps comes out smaller than before, so this must run before the
    // addition and the limit check below.
    if (total + entry->size < total) return fail("ZIP 大小溢出");
    total += entry->size;
    // Both limits are inclusive: a total of exactly 17179869184 bytes still passes.
    if (total > kMaxTotalBytes || entry->size > kMaxEntryBytes)
      return fail("ZIP 解压大小超过 16 GB 或包含超过 512 MB 的单个文件。");
    found = found || RE2::PartialMatch(*name, version_json);
  }
  if (!found) return fail(kNotACompleteInstance);
  return ok();
}

}  // namespace quendari::import
