/*
 * Turns the launcher's own terms into the text that Modrinth requests need: encoded values,
 * project type names and loader names. The functions keep no state. An unknown kind is an error in
 * normalize_content_kind, whereas loader_facet falls back to "minecraft".
 */
#include "content/modrinth_query.hpp"

#include "core/ascii_case.hpp"

namespace quendari::content {

std::string percent_encode_query(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    // char may be signed, and a byte from 0x80 up would then give a negative index into hex.
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      // The high four bits come first: 0xE9 becomes E, then 9.
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

Result<std::string_view> normalize_content_kind(std::string_view kind) {
  // The returned views point at string literals, so they stay valid after the call.
  if (kind == "mods") return std::string_view("mod");
  if (kind == "shaders") return std::string_view("shader");
  if (kind == "resources") return std::string_view("resourcepack");
  return fail("内容类型须为 mods、shaders 或 resources。");
}

std::vector<std::string> loader_facet(std::string_view instance_loader, std::string_view kind) {
  if (kind != "mods") return {"minecraft"};
  // The loader text is a display name; "neoforge" is tested before "forge",
  // which it contains.
  std::string loader = ascii_lower(instance_loader);
  if (loader.find("fabric") != std::string::npos) return {"fabric"};
  if (loader.find("quilt") != std::string::npos) return {"quilt", "fabric"};
  if (loader.find("neoforge") != std::string::npos) return {"neoforge"};
  if (loader.find("forge") != std::string::npos) return {"forge"};
  return {"minecraft"};
}

}  // namespace quendari::content
