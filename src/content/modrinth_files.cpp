/*
 * Decides which file of a version to fetch and whether its name and hash can be used. The
 * functions keep no state and treat the JSON as untyped input: a wrong type is skipped or turned
 * into an error or an empty result instead of an exception.
 */
#include "content/modrinth_files.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"

namespace quendari::content {

namespace {

constexpr const char* kInvalidName = "文件名无效";
constexpr const char* kUnsafeName = "下载文件名不安全。";
constexpr std::size_t kMaxNameBytes = 180;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last component when both "/" and "\" separate, with empty and "."
// components dropped; nothing for a bare root, "." or a path ending in "..".
// The empty text is its own (empty) last component.
std::optional<std::string_view> last_component(std::string_view path) {
  if (path.empty()) return path;
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // "<=" allows one last, empty part after a trailing separator. In "dir/d.jar/" (10 bytes) the
  // parts start at 0, 4 and 10; the empty one at 10 leaves "d.jar" as the last, and start = 11
  // ends the loop.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // Only a final ".." is refused; "a/../b.jar" still gives "b.jar".
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace

Result<nlohmann::json> pick_primary_file(const nlohmann::json& version) {
  if (!version.is_object()) return fail("版本缺少文件");
  auto files = version.find("files");
  if (files == version.end() || !files->is_array()) return fail("版本缺少文件");
  if (files->empty()) return fail("版本缺少可下载文件");
  for (const auto& file : *files) {
    if (!file.is_object()) continue;
    auto primary = file.find("primary");
    // Only the boolean counts: "primary": "true" is a string and does not mark the file.
    if (primary != file.end() && primary->is_boolean() && primary->get<bool>()) return file;
  }
  // The first element is returned whatever its type, so callers still have to check that it is an
  // object.
  return files->front();
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, the bytes of non-ASCII text are negative and would all pass as below
    // 0x20 without this cast.
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080–U+009F are encoded as C2 80 – C2 9F.
    if (b == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Result<std::string> check_download_file_name(std::string_view name) {
  auto component = last_component(name);
  if (!component || !is_valid_utf8(*component)) return fail(kInvalidName);
  // Empty input arrives here as an empty component. The limit counts bytes, so 60 three-byte
  // characters already reach 180.
  if (component->empty() || component->front() == '.' || std::ranges::any_of(*component, is_separator) ||
      has_control_character(*component) || component->size() > kMaxNameBytes) {
    return fail(kUnsafeName);
  }
  return std::string(*component);
}

std::optional<std::string> valid_sha1_hex(const std::optional<std::string_view>& text) {
  if (!text || text->size() != 40) return std::nullopt;
  for (char c : *text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  return std::string(*text);
}

bool json_array_has_any(const nlohmann::json* value, const std::vector<std::string>& texts) {
  if (!value || !value->is_array()) return false;
  for (const auto& element : *value) {
    if (!element.is_string()) continue;
    // Equality is by exact bytes, so "Fabric" does not match "fabric".
    const auto& s = element.get_ref<const std::string&>();
    if (std::ranges::find(texts, s) != texts.end()) return true;
  }
  return false;
}

}  // namespace quendari::content
