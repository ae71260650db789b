/*
 * Chooses the game's language from the system locale and writes it, together with the window mode,
 * to the instance's options.txt. game_language_default steers the path: the locale name becomes a
 * lower-case code, the instance's version is resolved to its jar id, and that id decides whether
 * the region part is put in upper case. Entries are collected first and written in one update, so
 * a version that cannot be resolved leaves the file untouched.
 */
#include "launch/game_language.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "content/option_files.hpp"
#include "content/version_names.hpp"
#include "core/ascii_case.hpp"
#include "install/instance_version.hpp"
#include "install/version_resolve.hpp"
#include "platform/system_facts.hpp"

namespace quendari::launch {

using content::OptionEntries;
using content::parse_decimal_u32;
using content::update_key_value_file;

namespace {

// Codes kept with their own region, tried before the table by language: es_mx stays es_mx, while
// es_cl falls through to es_es. Each has five characters, which the comparison with the first five
// of the name relies on.
constexpr std::array<std::string_view, 12> kFullCodes = {"en_us", "en_gb", "en_au", "en_ca", "en_nz", "es_es",
                                                         "es_mx", "es_ar", "fr_fr", "fr_ca", "pt_br", "pt_pt"};

// Fallback by language alone, for any region not listed above. Both no and nb lead to nb_no.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"ja", "ja_jp"}, {"ko", "ko_kr"}, {"de", "de_de"}, {"fr", "fr_fr"}, {"es", "es_es"}, {"pt", "pt_pt"},
    {"it", "it_it"}, {"nl", "nl_nl"}, {"ru", "ru_ru"}, {"uk", "uk_ua"}, {"pl", "pl_pl"}, {"sv", "sv_se"},
    {"no", "nb_no"}, {"nb", "nb_no"}, {"da", "da_dk"}, {"fi", "fi_fi"}, {"tr", "tr_tr"}, {"cs", "cs_cz"},
    {"hu", "hu_hu"}, {"el", "el_gr"}, {"ro", "ro_ro"}, {"th", "th_th"},
};

// Empty text is refused explicitly, since all_of is true for an empty range.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string culture_to_game_language(std::string_view culture) {
  // Cuts off encoding and modifier: de_DE.UTF-8 becomes de_DE. Without either, find_first_of gives
  // npos and the whole name stays.
  culture = culture.substr(0, culture.find_first_of(".@"));
  std::string name = ascii_lower(culture);
  std::replace(name.begin(), name.end(), '-', '_');
  // Chinese is decided by script or region anywhere in the name: zh-Hant-HK gives zh_tw, zh_SG
  // gives zh_cn.
  if (name.starts_with("zh")) {
    const bool traditional = name.find("tw") != std::string::npos || name.find("hk") != std::string::npos ||
                             name.find("hant") != std::string::npos;
    return traditional ? "zh_tw" : "zh_cn";
  }
  // The view is made before the cut so that it points into name; name.substr would return a
  // temporary and leave the view dangling. Names shorter than five characters are taken whole.
  const std::string_view head = std::string_view(name).substr(0, 5);
  for (std::string_view code : kFullCodes) {
    if (head == code) return std::string(code);
  }
  const std::string_view language = std::string_view(name).substr(0, name.find('_'));
  for (const auto& [two_letter, code] : kLanguages) {
    if (language == two_letter) return std::string(code);
  }
  return "en_us";
}

// Jar ids from 1.0 to 1.10.x get an upper-case region: en_us becomes en_US for 1.8.9 and stays
// en_us for 1.12.2. Ids that do not begin with "1." keep the code as it is.
std::string game_language_for_jar(std::string_view code, std::string_view jar_id) {
  if (!jar_id.starts_with("1.")) return std::string(code);
  std::string_view second = jar_id.substr(2);
  // Keeps the part up to the next dot: 1.8.9 leaves 8, and 1.10 leaves 10.
  second = second.substr(0, second.find('.'));
  // Only plain numbers: a pre-release such as 1.13-pre1 keeps the lower case.
  const auto minor = all_digits(second) ? parse_decimal_u32(second) : std::nullopt;
  if (!minor || *minor >= 11) return std::string(code);
  const auto underscore = code.find('_');
  if (underscore == std::string_view::npos) return std::string(code) + "_US";
  std::string region(code.substr(underscore + 1));
  // Drops anything after a second underscore, so en_us_x would end as en_US.
  region = region.substr(0, region.find('_'));
  for (char& c : region) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::string(code.substr(0, underscore)) + "_" + region;
}

Status game_language_default(state::AppState& state, const state::Instance& instance,
                             const Options& options, bool setting_auto_language) {
  OptionEntries entries;
  // The instance's own choice wins; the general setting counts only when that choice is unset.
  if (options.auto_language.value_or(setting_auto_language)) {
    const std::string code = culture_to_game_language(platform::interface_locale_name());
    // The jar id of the resolved version decides the spelling, not the instance's version name.
    auto resolved = install::resolve_version_json(install::version_store_root(state, instance), instance.version);
    if (!resolved) return fail(std::move(resolved.error()));
    entries.emplace_back("lang", game_language_for_jar(code, resolved->jar));
  }
  // "default" writes no fullscreen entry at all; any other mode except "fullscreen" writes false.
  if (options.window_mode != "default") {
    entries.emplace_back("fullscreen", options.window_mode == "fullscreen" ? "true" : "false");
  }
  if (entries.empty()) return ok();
  return update_key_value_file(state, instance, "options.txt", entries, ':');
}

}  // namespace quendari::launch
