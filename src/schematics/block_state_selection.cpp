/*
 * Turns a block-state string into a name with properties and picks the model references that apply
 * to it. model_references reads the blockstate document for the name and hands it to
 * select_model_references, which takes at most one entry from "variants" and then every applicable
 * one among the "multipart" entries it looks at. Both kinds of condition end in property_matches.
 * The references leave as raw JSON copies, and read_model_reference checks their content later.
 */
#include "schematics/block_state_selection.hpp"

namespace quendari::schematics {

namespace {

constexpr std::size_t kMaxMultipartEntries = 128;

// Empty pieces are kept: "a,,b" gives three and an empty text gives one, so the result is never
// empty. The pieces are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Whether one of the '|'-separated alternatives equals the state's value.
bool property_matches(const BlockState& state, const std::string& key, std::string_view alternatives) {
  auto found = state.properties.find(key);
  if (found == state.properties.end()) return false;
  for (std::string_view alternative : split(alternatives, '|')) {
    if (alternative == found->second) return true;
  }
  return false;
}

// Every piece has to match, while an empty key fits any state. A piece without '=' rejects the
// whole key.
bool variant_matches(std::string_view key, const BlockState& state) {
  if (key.empty()) return true;
  for (std::string_view piece : split(key, ',')) {
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos || !property_matches(state, std::string(piece.substr(0, eq)), piece.substr(eq + 1))) {
      return false;
    }
  }
  return true;
}

// The keys of one object are joined by "and", so an "OR" beside a plain property needs both to
// hold. An empty object holds for every state.
bool condition_holds(const nlohmann::json& when, const BlockState& state) {
  if (!when.is_object()) return false;
  for (const auto& [key, value] : when.items()) {
    if (key == "OR" || key == "AND") {
      if (!value.is_array()) return false;
      const bool any = key == "OR";
      // Starts at what an empty array gives: false for "OR", true for "AND". The loop stops at the
      // first part that settles it, a true one for "OR" or a false one for "AND".
      bool result = !any;
      for (const auto& part : value) {
        if (condition_holds(part, state) == any) {
          result = any;
          break;
        }
      }
      if (!result) return false;
    } else if (!value.is_string() || !property_matches(state, key, value.get_ref<const std::string&>())) {
      return false;
    }
  }
  return true;
}

// The value itself, or its first element when it is a non-empty array.
const nlohmann::json& first_reference(const nlohmann::json& value) {
  // An empty array comes back as itself and still counts as a reference, which
  // read_model_reference then refuses because it is not an object.
  return value.is_array() && !value.empty() ? value.front() : value;
}

}  // namespace

BlockState parse_block_state(std::string_view text) {
  BlockState state;
  const auto open = text.find('[');
  std::string_view base = text.substr(0, open);
  state.name = base.find(':') == std::string_view::npos ? "minecraft:" + std::string(base) : std::string(base);
  if (open == std::string_view::npos) return state;
  std::string_view rest = text.substr(open + 1);
  while (rest.ends_with(']')) rest.remove_suffix(1);
  for (std::string_view piece : split(rest, ',')) {
    const auto eq = piece.find('=');
    // Skipping pieces without '=' lets "stone[]" parse as a state with no properties.
    if (eq == std::string_view::npos) continue;
    state.properties[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
  }
  return state;
}

std::vector<nlohmann::json> select_model_references(const nlohmann::json& blockstates, const BlockState& state) {
  std::vector<nlohmann::json> references;
  if (!blockstates.is_object()) return references;
  if (auto variants = blockstates.find("variants"); variants != blockstates.end() && variants->is_object()) {
    // Keys in sorted byte order; the first match is the only one.
    for (const auto& [key, value] : variants->items()) {
      if (variant_matches(key, state)) {
        references.push_back(first_reference(value));
        break;
      }
    }
  }
  if (auto multipart = blockstates.find("multipart"); multipart != blockstates.end() && multipart->is_array()) {
    // Entries beyond the first 128 are ignored without an error.
    const std::size_t count = std::min(multipart->size(), kMaxMultipartEntries);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& entry = (*multipart)[i];
      if (!entry.is_object()) continue;
      if (auto when = entry.find("when"); when != entry.end() && !condition_holds(*when, state)) continue;
      // A missing "apply" is a reference without a model, which fails later.
      auto apply = entry.find("apply");
      references.push_back(apply == entry.end() ? nlohmann::json() : first_reference(*apply));
    }
  }
  return references;
}

Result<std::vector<nlohmann::json>> model_references(ModelContext& context, const BlockState& state) {
  auto document = read_json_resource(context, state.name, "blockstates");
  if (!document) return fail(std::move(document.error()));
  auto references = select_model_references(*document, state);
  if (references.empty()) return fail("没有匹配的方块状态模型");
  return references;
}

}  // namespace quendari::schematics
