/*
 * Turns metadata text into identifiers, names and a version on a LocalMod. The JSON path parses
 * the whole text, picks the object or objects that describe mods for the given kind and passes
 * them to one shared extractor; the TOML path cuts the text into lines and looks for two keys.
 * Both append through the same capped helper, so the texts read for one jar share one limit per
 * list.
 */
#include "content/mod_metadata.hpp"

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "core/unicode_trim.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxVersionChars = 100;
constexpr std::size_t kMaxTomlValueChars = 120;

// The returned pointer refers into the parsed document and must not outlive it.
const std::string* string_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// A jar may declare many mods; past the cap the rest are ignored, so a flood
// of declarations cannot swell every answer that lists mods.
void add_capped(std::vector<std::string>& list, std::string value) {
  if (list.size() < kMaxModsPerJar) list.push_back(std::move(value));
}

// Identifiers and names are appended independently, so the two lists need not line up. An id that
// is not a string counts as absent, and modid is tried instead.
void examine(const json& value, LocalMod& mod) {
  if (!value.is_object()) return;
  if (const auto* id = string_member(value, "id")) add_capped(mod.ids, *id);
  else if (const auto* modid = string_member(value, "modid")) add_capped(mod.ids, *modid);

  if (const auto* name = string_member(value, "name")) {
    add_capped(mod.names, *name);
  } else if (auto metadata = value.find("metadata"); metadata != value.end() && metadata->is_object()) {
    if (const auto* inner = string_member(*metadata, "name")) add_capped(mod.names, *inner);
  }

  if (const auto* version = string_member(value, "version")) {
    mod.version = std::string(utf8_prefix(*version, kMaxVersionChars));
  }
}

// Quotes are stripped from both ends without being paired, so '''x''' becomes x.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

}  // namespace

void add_json_metadata(MetadataKind kind, std::string_view text, LocalMod& mod) {
  // The last argument turns a syntax error into a discarded value instead of an exception.
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return;
  switch (kind) {
    case MetadataKind::fabric: examine(root, mod); break;
    case MetadataKind::quilt:
      if (root.is_object()) {
        if (auto loader = root.find("quilt_loader"); loader != root.end()) examine(*loader, mod);
      }
      break;
    case MetadataKind::legacy:
      if (root.is_array()) {
        for (const auto& element : root) examine(element, mod);
      }
      break;
  }
}

void add_toml_metadata(std::string_view text, LocalMod& mod) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Advancing here lets every continue below move on; after a last line without a newline, start
    // becomes size + 1 and the loop ends.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_whitespace(line);
    // A commented line such as # modId="x" yields the key "# modId" and is passed over.
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    auto key = trim_unicode_whitespace(line.substr(0, equals));
    if (key != "modId" && key != "displayName") continue;
    auto value = strip_quotes(trim_unicode_whitespace(line.substr(equals + 1)));
    std::string cut(utf8_prefix(value, kMaxTomlValueChars));
    add_capped(key == "modId" ? mod.ids : mod.names, std::move(cut));
  }
}

}  // namespace quendari::content
