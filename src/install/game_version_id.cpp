/*
 * Finds the game's own version in a version record by trying four sources in turn: top-level keys,
 * patches, launch arguments and library names. Each source hands its candidates to accept, which
 * keeps those that is_minecraft_version_id matches in full; a rejected candidate moves the search
 * on. The first match wins, and a record without one gives nullopt.
 */
#include "install/game_version_id.hpp"

#include <re2/re2.h>

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_members.hpp"

namespace quendari::install {

using nlohmann::json;

namespace {

// RE2's \d is ASCII only, so no other script's digits make a version.
const RE2& version_id_pattern() {
  // Compiled on the first call and shared afterwards. The branches take 1.x numbers, numbers with
  // two digits before the first dot, forms such as 24w14a, and a or b forms such as a1.2.6_04.
  // Only the second branch allows snapshot, so 24.3.2-snapshot-1 passes and 1.20.1-snapshot1
  // fails.
  static const RE2 pattern(
      R"(^(?:1\.\d+(?:\.\d+)?(?:-(?:pre|rc)\d+)?|\d{2}\.\d+(?:\.\d+)?(?:-(?:pre|rc|snapshot)-?\d+)?|\d{2}w\d{2}[a-z]|[ab]1\.\d+(?:\.\d+)?(?:_\d+)?)$)");
  return pattern;
}

std::optional<std::string> accept(std::string_view candidate) {
  if (is_minecraft_version_id(candidate)) return std::string(candidate);
  return std::nullopt;
}

std::optional<std::string> from_top_level(const json& record) {
  // The order decides when several keys hold valid ids: clientVersion 1.20.1 beats inheritsFrom
  // 1.19.4.
  for (const char* key : {"clientVersion", "minecraftVersion", "gameVersion", "inheritsFrom"}) {
    if (const auto* text = json_text_member(record, key)) {
      if (auto found = accept(*text)) return found;
    }
  }
  return std::nullopt;
}

std::optional<std::string> from_game_patch(const json& record) {
  const auto patches = record.find("patches");
  if (patches == record.end() || !patches->is_array()) return std::nullopt;
  for (const auto& patch : *patches) {
    const auto* id = json_text_member(patch, "id");
    if (!id || (*id != "game" && *id != "net.minecraft")) continue;
    if (const auto* version = json_text_member(patch, "version")) {
      if (auto found = accept(*version)) return found;
    }
  }
  return std::nullopt;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words of the game arguments in order: the text entries of the new list,
// then the old single text split at ASCII white space.
std::vector<std::string_view> argument_words(const json& record) {
  // The words are views into the strings of record, so record must outlive them.
  std::vector<std::string_view> words;
  if (const auto arguments = record.find("arguments"); arguments != record.end() && arguments->is_object()) {
    if (const auto game = arguments->find("game"); game != arguments->end() && game->is_array()) {
      for (const auto& entry : *game) {
        if (entry.is_string()) words.push_back(entry.get_ref<const std::string&>());
      }
    }
  }
  if (const auto* old_form = json_text_member(record, "minecraftArguments")) {
    std::string_view rest = *old_form;
    while (!rest.empty()) {
      std::size_t start = 0;
      while (start < rest.size() && is_ascii_space(rest[start])) ++start;
      std::size_t end = start;
      while (end < rest.size() && !is_ascii_space(rest[end])) ++end;
      // end equals start only when nothing but white space was left; no empty word is added then,
      // and remove_prefix empties rest, which ends the loop.
      if (end > start) words.push_back(rest.substr(start, end - start));
      rest.remove_prefix(end);
    }
  }
  return words;
}

std::optional<std::string> from_arguments(const json& record) {
  const auto words = argument_words(record);
  // Written as i + 1 < size, the test leaves out the last word, which has no value after it, and
  // also holds for an empty list, where size - 1 would wrap.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != "--fml.mcVersion") continue;
    if (auto found = accept(words[i + 1])) return found;
  }
  return std::nullopt;
}

std::optional<std::string> from_libraries(const json& record) {
  static constexpr std::array<std::string_view, 5> kPrefixes = {
      "net.minecraftforge:forge:", "net.minecraftforge:minecraftforge:", "net.minecraft:client:",
      "net.minecraft:joined:", "net.fabricmc:intermediary:"};
  const auto libraries = record.find("libraries");
  if (libraries == record.end() || !libraries->is_array()) return std::nullopt;
  for (const auto& library : *libraries) {
    const auto* name = json_text_member(library, "name");
    if (!name) continue;
    const std::string_view text = *name;
    for (const auto prefix : kPrefixes) {
      if (!text.starts_with(prefix)) continue;
      const std::string_view rest = text.substr(prefix.size());
      // The version ends at the first - or :, so 1.12.2-14.23.5.2860 gives 1.12.2 and 1.20.1:srg
      // gives 1.20.1. With neither, find_first_of returns npos and substr takes the whole rest.
      if (auto found = accept(rest.substr(0, rest.find_first_of("-:")))) return found;
    }
    if (text.starts_with("optifine:OptiFine:")) {
      const std::string_view rest = text.substr(std::string_view("optifine:OptiFine:").size());
      // Here the version ends at the underscore: 1.20.1_HD_U_I6 gives 1.20.1.
      if (auto found = accept(rest.substr(0, rest.find('_')))) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_minecraft_version_id(std::string_view text) {
  // Pointer and length are passed on, so text needs no closing zero.
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), version_id_pattern());
}

std::optional<std::string> extract_game_version(const json& record) {
  if (!record.is_object()) return std::nullopt;
  if (auto found = from_top_level(record)) return found;
  if (auto found = from_game_patch(record)) return found;
  if (auto found = from_arguments(record)) return found;
  return from_libraries(record);
}

}  // namespace quendari::install
