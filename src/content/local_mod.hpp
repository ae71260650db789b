#pragma once
// One jar of an instance's `mods` folder as every mod list of the launcher
// sees it, and its JSON form. The form is shared by the inventory cache, the
// update cache and the command answers, so writer and reader live together.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::state {
class StrictJsonReader;
}

namespace quendari::content {

// A newer Modrinth version of a mod.
struct Update {
  std::string version_id;
  std::string project_id;
  std::string name;
  bool operator==(const Update&) const = default;
};

struct LocalMod {
  std::string file;  // name in `mods`, ending ".jar" or ".jar.disabled"
  std::vector<std::string> ids;
  std::vector<std::string> names;
  bool enabled = true;
  std::string version;  // at most 100 characters
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::string sha1;   // 40 lower-case hex digits, or empty when not known
  std::string stamp;  // size and modification time (file_stamp.hpp)
  std::optional<Update> update;
  std::optional<std::string> icon_url;
  bool operator==(const LocalMod&) const = default;
};

// Appends the record as one compact JSON object with its eleven keys in
// declaration order; absent values are written as null.
void write_local_mod_json(const LocalMod& mod, std::string& out);

// Appends a JSON array of records.
void write_local_mod_list_json(const std::vector<LocalMod>& mods, std::string& out);

// A JSON array of records and nothing but white space after it. Keys may come
// in any order and unknown keys are skipped; a repeated key, a missing
// required key or a value of the wrong type refuses the whole text.
Result<std::vector<LocalMod>> read_local_mod_list(std::string_view text);

// One record at the reader's position (throws the reader's refusal); for
// records nested in other files.
LocalMod read_local_mod(state::StrictJsonReader& reader);

}  // namespace quendari::content
