/*
 * Merges a child version record into a base in place. merge_version_json first takes the libraries
 * out of the base and combines them with the child's in a keyed list, then copies the other
 * members one by one, and puts the finished library list back last. Argument lists are the one
 * member that is extended instead of overwritten. The child is only read.
 */
#include "install/version_merge.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/library_rules.hpp"

namespace quendari::install {

namespace {

using nlohmann::json;

struct KeyedLibrary {
  std::string key;
  json library;
};

// The base's libraries followed by the child's allowed ones; a child library
// removes every earlier one with its key, so the replacement moves to the end.
std::vector<KeyedLibrary> merged_libraries(json& base, const json& child, const RulePlatform& machine) {
  std::vector<KeyedLibrary> merged;
  if (const auto it = base.find("libraries"); it != base.end() && it->is_array()) {
    merged.reserve(it->size());
    for (auto& library : *it) {
      // The key has to be taken before the library is moved away on the next line.
      std::string key = library_key(library);
      merged.push_back({std::move(key), std::move(library)});
    }
  }
  const auto child_libraries = child.find("libraries");
  if (child_libraries == child.end() || !child_libraries->is_array()) return merged;
  for (const auto& library : *child_libraries) {
    // Only the child's libraries are tested here; those already in the base stay as they are.
    if (!library_rules_allow(library, machine)) continue;
    std::string key = library_key(library);
    // This also removes an earlier library of the same child, so of two with one key the last
    // wins.
    std::erase_if(merged, [&](const KeyedLibrary& kept) { return kept.key == key; });
    merged.push_back({std::move(key), library});
  }
  return merged;
}

void join_argument_lists(json& base, const json& child_arguments) {
  auto base_arguments = base.find("arguments");
  // A base value that is no object cannot hold lists and is replaced by an empty object.
  if (base_arguments == base.end() || !base_arguments->is_object()) {
    base["arguments"] = json::object();
    base_arguments = base.find("arguments");
  }
  for (const char* list : {"jvm", "game"}) {
    // Both lists are written back even when neither side has one, so they end up as arrays.
    json joined = json::array();
    if (const auto it = base_arguments->find(list); it != base_arguments->end() && it->is_array()) {
      joined = std::move(*it);
    }
    if (child_arguments.is_object()) {
      if (const auto it = child_arguments.find(list); it != child_arguments.end() && it->is_array()) {
        joined.insert(joined.end(), it->begin(), it->end());
      }
    }
    (*base_arguments)[list] = std::move(joined);
  }
}

}  // namespace

std::string library_key(const json& library) {
  // The views point into the library's own name, so nothing is copied until the key is built.
  std::string_view parts[4];
  if (library.is_object()) {
    if (const auto name = library.find("name"); name != library.end() && name->is_string()) {
      std::string_view rest = name->get_ref<const std::string&>();
      for (std::size_t i = 0; i < 4; ++i) {
        // "a:b:c:d:e" fills the parts with a, b, c and d and ignores e; a name with fewer colons
        // leaves the later parts empty.
        const std::size_t colon = rest.find(':');
        parts[i] = rest.substr(0, colon);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    }
  }
  std::string key;
  key.reserve(parts[0].size() + parts[1].size() + parts[3].size() + 2);
  key.append(parts[0]).append(":").append(parts[1]).append(":").append(parts[3]);
  return key;
}

bool library_key_differs(const json& a, const json& b) { return library_key(a) != library_key(b); }

Status merge_version_json(json& base, const json& child, bool is_patch, const RulePlatform& machine) {
  // This check precedes all changes, which is what keeps the base intact on failure.
  if (!child.is_object()) return fail(kVersionStructureInvalid);
  if (!base.is_object()) base = json::object();

  auto libraries = merged_libraries(base, child, machine);
  for (const auto& [key, value] : child.items()) {
    // A null in the child keeps the base's value. Patches are not copied, so they never become
    // part of the merged record.
    if (value.is_null() || key == "libraries" || key == "patches") continue;
    if (is_patch && (key == "id" || key == "jar" || key == "inheritsFrom")) continue;
    if (key == "arguments") {
      join_argument_lists(base, value);
    } else {
      base[key] = value;
    }
  }
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(libraries.size());
  for (auto& kept : libraries) list.push_back(std::move(kept.library));
  // Until this line the base's own list holds moved-out values.
  base["libraries"] = std::move(list);
  return ok();
}

}  // namespace quendari::install
