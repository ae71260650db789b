/*
 * Checks a theme field by field and rebuilds it from the known fields, so unknown keys drop out
 * and numbers take one form. The checks stop at the first fault, and their order decides which
 * message the user sees: identity, texts, radius, colours, contrast, then page backgrounds. The
 * colour arithmetic parses hex digits without checking them, so colours have to pass the format
 * check before any contrast is computed.
 */
#include "themes/theme_validation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"

namespace quendari::themes {
namespace {

using nlohmann::json;

constexpr const char* kBadIdentity = "主题标识或版本无效";
constexpr const char* kBadText = "主题名称或作者过长或包含控制字符";
// All eight must be present; other keys under `colors` are dropped.
constexpr std::array<const char*, 8> kColorKeys = {"background", "surface", "sidebar", "text",
                                                   "muted",      "accent",  "onAccent", "border"};
// The pages that may carry a background. The size of this list is also the limit on the number of
// entries.
constexpr std::array<const char*, 10> kPages = {"home",        "instances", "instance", "mods",     "multiplayer",
                                                "cloud",       "themes",    "accounts", "settings", "changelog"};
constexpr double kMinContrast = 4.5;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1))
    if (!is_hex(c)) return false;
  return true;
}

// At most `max_chars` scalar values, none a control character.
bool fits(std::string_view text, std::size_t max_chars) {
  // If cutting to `max_chars` characters leaves the byte length unchanged, nothing was cut. For 41
  // characters of three bytes and a limit of 40, the prefix has 120 bytes against 123, so the text
  // is refused.
  return utf8_prefix(text, max_chars).size() == text.size() && !contains_control_character(text);
}

// 1 to 40 lowercase ASCII letters, digits or hyphens, so bytes and characters count the same.
bool valid_id(const json& id) {
  if (!id.is_string()) return false;
  const auto& text = id.get_ref<const std::string&>();
  if (text.empty() || text.size() > 40) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Both ends are allowed. The type test comes first because get<double> throws on a value that is
// not a number.
bool in_range(const json& value, double low, double high) {
  return value.is_number() && value.get<double>() >= low && value.get<double>() <= high;
}

// The sRGB transfer curve: a straight segment near black and a power curve above it, taking 0 to 0
// and 255 to 1.
double linear(int byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// "ff" gives 255. stoi throws when no digit can be read, so the text must already be known to be
// hexadecimal.
int hex_byte(std::string_view two) { return std::stoi(std::string(two), nullptr, 16); }

}  // namespace

// The colour must have passed is_color, since offsets 1, 3 and 5 are read as red, green and blue
// unchecked. The weights add up to 1, so white gives 1 and black 0.
double relative_luminance(std::string_view color) {
  return 0.2126 * linear(hex_byte(color.substr(1, 2))) + 0.7152 * linear(hex_byte(color.substr(3, 2))) +
         0.0722 * linear(hex_byte(color.substr(5, 2)));
}

double contrast_ratio(std::string_view a, std::string_view b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // The 0.05 keeps the divisor above zero for black: black and white give 1.05 / 0.05 = 21, and
  // two equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool is_valid_asset_id(std::string_view text) {
  if (text.size() != 67 || !text.starts_with("bg-")) return false;
  for (char c : text.substr(3))
    if (!is_hex(c)) return false;
  return true;
}

Result<json> validate_backgrounds(const json& backgrounds) {
  if (!backgrounds.is_object()) return fail("页面背景配置无效");
  if (backgrounds.size() > kPages.size()) return fail("页面背景数量无效");
  json out = json::object();
  for (const auto& [page, entry] : backgrounds.items()) {  // plain json: ascending byte order
    if (std::find(kPages.begin(), kPages.end(), page) == kPages.end()) return fail("主题包含未知页面背景");
    // The order matters: each test makes the next one legal, as a const json may not be indexed by
    // a missing key.
    if (!entry.is_object() || !entry.contains("image") || !entry["image"].is_string() ||
        !is_valid_asset_id(entry["image"].get_ref<const std::string&>()))
      return fail("背景素材标识无效，请重新上传图片。");
    // The overlay is a fraction: 0.8 passes, while 80 is refused although the message speaks of
    // percent.
    if (!entry.contains("overlay") || !in_range(entry["overlay"], 0.75, 0.95)) return fail("背景遮罩须在 75%–95% 之间。");
    if (!entry.contains("blur") || !in_range(entry["blur"], 0, 16)) return fail("背景模糊须在 0–16 之间。");
    // Copying just these three fields drops unknown ones, and the conversion to double stores a
    // blur of 16 as 16.0.
    out[page] = {{"image", entry["image"]},
                 {"overlay", entry["overlay"].get<double>()},
                 {"blur", entry["blur"].get<double>()}};
  }
  return out;
}

Result<json> validate_theme(const json& theme) {
  // The number must be stored as an integer: 1.0 and 1e0 are refused although they equal 1.
  if (!theme.is_object() || !theme.contains("schemaVersion") || !theme["schemaVersion"].is_number_integer() ||
      theme["schemaVersion"].get<std::int64_t>() != 1)
    return fail(kBadIdentity);
  if (!theme.contains("id") || !valid_id(theme["id"])) return fail(kBadIdentity);
  for (const char* key : {"name", "author"}) {
    if (!theme.contains(key) || !theme[key].is_string()) return fail("主题名称或作者无效");
    const auto& text = theme[key].get_ref<const std::string&>();
    const bool is_name = std::string_view(key) == "name";
    // Trimming serves this test alone; the name is stored with its outer blanks. The author may be
    // empty.
    if (is_name && trim_unicode_whitespace(text).empty()) return fail(kBadText);
    if (!fits(text, is_name ? 40 : 60)) return fail(kBadText);
  }
  if (!theme.contains("radius") || !in_range(theme["radius"], 0, 24)) return fail("主题圆角须为 0–24");
  // Null stands for missing or not an object; the loop then refuses at its first key with the
  // message for a missing colour.
  const json* colors = theme.contains("colors") && theme["colors"].is_object() ? &theme["colors"] : nullptr;
  json normal_colors = json::object();
  for (const char* key : kColorKeys) {
    if (!colors || !colors->contains(key) || !(*colors)[key].is_string()) return fail("主题颜色缺失");
    const auto& value = (*colors)[key].get_ref<const std::string&>();
    if (!is_color(value)) return fail("主题颜色须使用 #RRGGBB");
    normal_colors[key] = value;
  }
  // Both inks must be readable on all three grounds, six pairs in all, which is why the colours
  // are collected first. #777777 on white reaches about 4.48 and fails.
  for (const char* ground : {"background", "surface", "sidebar"})
    for (const char* ink : {"text", "muted"})
      if (contrast_ratio(normal_colors[ground].get<std::string>(), normal_colors[ink].get<std::string>()) <
          kMinContrast)
        return fail("主题文字对比度不足 4.5:1，请调整配色");
  if (contrast_ratio(normal_colors["accent"].get<std::string>(), normal_colors["onAccent"].get<std::string>()) <
      kMinContrast)
    return fail("主题按钮文字对比度不足 4.5:1");
  json normal{{"schemaVersion", 1},
              {"id", theme["id"]},
              {"name", theme["name"]},
              {"author", theme["author"]},
              {"radius", theme["radius"].get<double>()},
              {"colors", std::move(normal_colors)}};
  // A key holding null counts as present and is refused; an absent key stays absent in the result.
  if (theme.contains("backgrounds")) {
    auto backgrounds = validate_backgrounds(theme["backgrounds"]);
    if (!backgrounds) return fail(backgrounds.error());
    normal["backgrounds"] = std::move(*backgrounds);
  }
  return normal;
}

}  // namespace quendari::themes
