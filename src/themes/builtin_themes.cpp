/*
 * Holds the built-in themes as JSON text inside the program and parses them on request. The text
 * is the single source: a theme is added or changed by editing it, and callers get a new vector
 * each time, so altering a result does not affect later calls. No field is checked here, so a
 * wrong colour or a missing key passes through as written.
 */
#include "themes/builtin_themes.hpp"

#include <nlohmann/json.hpp>

namespace quendari::themes {

// Two-space indented, keys in byte order, no final line break.
const std::string_view kBuiltinThemesText = R"THEMES([
  {
    "author": "Tolvaren",
    "colors": {
      "accent": "#3459d6",
      "background": "#f3f5f8",
      "border": "#d6dee9",
      "muted": "#536278",
      "onAccent": "#ffffff",
      "sidebar": "#e9edf3",
      "surface": "#ffffff",
      "text": "#17253b"
    },
    "id": "ore",
    "name": "矿石蓝",
    "radius": 16,
    "schemaVersion": 1
  },
  {
    "author": "Tolvaren",
    "colors": {
      "accent": "#9fbeff",
      "background": "#121d2e",
      "border": "#3d506b",
      "muted": "#b1c1d8",
      "onAccent": "#142b52",
      "sidebar": "#152236",
      "surface": "#1c2b40",
      "text": "#edf3ff"
    },
    "id": "deep",
    "name": "深海",
    "radius": 16,
    "schemaVersion": 1
  },
  {
    "author": "Tolvaren",
    "colors": {
      "accent": "#266647",
      "background": "#edf2ef",
      "border": "#c4d4c9",
      "muted": "#4c6759",
      "onAccent": "#ffffff",
      "sidebar": "#dfe9e3",
      "surface": "#ffffff",
      "text": "#18392b"
    },
    "id": "moss",
    "name": "苔原",
    "radius": 12,
    "schemaVersion": 1
  },
  {
    "author": "Tolvaren",
    "colors": {
      "accent": "#7950ad",
      "background": "#f3f0f8",
      "border": "#d8cde4",
      "muted": "#6b5c7c",
      "onAccent": "#ffffff",
      "sidebar": "#e9e2f2",
      "surface": "#ffffff",
      "text": "#332745"
    },
    "id": "amethyst",
    "name": "紫水晶",
    "radius": 20,
    "schemaVersion": 1
  }
])THEMES";

std::vector<nlohmann::json> builtin_themes() {
  // The final false turns parse exceptions off; malformed text gives a discarded value, tested on
  // the next line.
  auto parsed = nlohmann::json::parse(kBuiltinThemesText, nullptr, false);
  // The array test matters as well, since converting any other JSON value to a vector below would
  // throw.
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  return parsed.get<std::vector<nlohmann::json>>();
}

}  // namespace quendari::themes
