/*
 * Collects the metadata texts of one jar and hands each to the parser for its format, so a jar
 * with several metadata files adds from all of them to one record.
 */
#include "content/mod_jar.hpp"

#include "content/mod_metadata.hpp"
#include "core/utf8.hpp"

namespace quendari::content {

std::optional<std::string> read_jar_text(const formats::JarEntryReader& jar, std::string_view entry) {
  auto size = jar.entry_size(entry);
  // The size is tested first, so read_entry is not called for an oversized entry; exactly 131,072
  // bytes still passes.
  if (!size || *size > kJarTextMaxBytes) return std::nullopt;
  auto text = jar.read_entry(entry, kJarTextMaxBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

void read_mod_jar_metadata(const std::filesystem::path& jar, LocalMod& mod) {
  auto archive = formats::JarEntryReader::open(jar);
  if (!archive) return;
  for (const auto& [entry, kind] : kJsonMetadataEntries) {
    if (auto text = read_jar_text(*archive, entry)) add_json_metadata(kind, *text, mod);
  }
  for (std::string_view entry : kTomlMetadataEntries) {
    if (auto text = read_jar_text(*archive, entry)) add_toml_metadata(*text, mod);
  }
}

}  // namespace quendari::content
