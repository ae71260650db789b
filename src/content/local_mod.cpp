/*
 * Turns LocalMod records into compact JSON text and reads them back. The writers append to the
 * caller's string and nest by calling one another, while the readers advance one shared
 * StrictJsonReader, so each helper has to consume exactly one value. The key names written here
 * must match the key tables of the readers, or stored records would no longer load.
 */
#include "content/local_mod.hpp"

#include "content/strict_record.hpp"
#include "state/json_text_writer.hpp"

namespace quendari::content {

namespace {

using state::append_json_string;
using state::StrictJsonReader;

// An absent value keeps its key and is written as a bare null, which differs from the empty string
// "".
void append_optional(std::string& out, const std::optional<std::string>& value) {
  if (value) append_json_string(out, *value);
  else out += "null";
}

void append_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The comma goes before every element but the first, so an empty list gives "[]".
    if (i) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

std::optional<std::string> read_optional_text(StrictJsonReader& r) {
  // The null test comes first because read_string would refuse a null.
  if (r.read_null()) return std::nullopt;
  return r.read_string();
}

std::vector<std::string> read_texts(StrictJsonReader& r) {
  std::vector<std::string> texts;
  r.begin_list("a sequence");
  while (r.next_element()) texts.push_back(r.read_string());
  r.end_list();
  return texts;
}

Update read_update(StrictJsonReader& r) {
  static constexpr RecordKeys<3> keys{"version_id", "project_id", "name"};
  Update u;
  // The mask has all three bits set, so an update object lacking one of its keys is refused.
  read_record(r, "struct Update", keys, std::bitset<3>("111"), [&](std::size_t i) {
    switch (i) {
      case 0: u.version_id = r.read_string(); break;
      case 1: u.project_id = r.read_string(); break;
      case 2: u.name = r.read_string(); break;
    }
  });
  return u;
}

}  // namespace

// Text is appended piece by piece in a fixed key order; only the string values pass through
// append_json_string, since the key names need no escaping.
void write_local_mod_json(const LocalMod& mod, std::string& out) {
  out += "{\"file\":";
  append_json_string(out, mod.file);
  out += ",\"ids\":";
  append_texts(out, mod.ids);
  out += ",\"names\":";
  append_texts(out, mod.names);
  out += mod.enabled ? ",\"enabled\":true" : ",\"enabled\":false";
  out += ",\"version\":";
  append_json_string(out, mod.version);
  out += ",\"project_id\":";
  append_optional(out, mod.project_id);
  out += ",\"version_id\":";
  append_optional(out, mod.version_id);
  out += ",\"sha1\":";
  append_json_string(out, mod.sha1);
  out += ",\"stamp\":";
  append_json_string(out, mod.stamp);
  out += ",\"update\":";
  if (mod.update) {
    out += "{\"version_id\":";
    append_json_string(out, mod.update->version_id);
    out += ",\"project_id\":";
    append_json_string(out, mod.update->project_id);
    out += ",\"name\":";
    append_json_string(out, mod.update->name);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"icon_url\":";
  append_optional(out, mod.icon_url);
  out += '}';
}

// Existing content of `out` is kept, and no records give "[]".
void write_local_mod_list_json(const std::vector<LocalMod>& mods, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < mods.size(); ++i) {
    if (i) out += ',';
    write_local_mod_json(mods[i], out);
  }
  out += ']';
}

// The case numbers are positions in `keys`, so a key that is added or moved needs the table, the
// mask and the switch changed together. The mask's rightmost digit is bit 0. Keys that are not
// required leave the defaults of LocalMod in place: an empty sha1 or stamp, and no value for the
// optionals.
LocalMod read_local_mod(StrictJsonReader& r) {
  static constexpr RecordKeys<11> keys{"file",       "ids",  "names", "enabled", "version", "project_id",
                                       "version_id", "sha1", "stamp", "update",  "icon_url"};
  LocalMod m;
  // Bit i stands for keys[i]: file, ids, names, enabled and version are required.
  read_record(r, "struct LocalMod", keys, std::bitset<11>("00000011111"), [&](std::size_t i) {
    switch (i) {
      case 0: m.file = r.read_string(); break;
      case 1: m.ids = read_texts(r); break;
      case 2: m.names = read_texts(r); break;
      case 3: m.enabled = r.read_bool(); break;
      case 4: m.version = r.read_string(); break;
      case 5: m.project_id = read_optional_text(r); break;
      case 6: m.version_id = read_optional_text(r); break;
      // Unlike the optional fields, sha1 and stamp may be left out but not given as null.
      case 7: m.sha1 = r.read_string(); break;
      case 8: m.stamp = r.read_string(); break;
      case 9:
        // A null has to be taken here, because read_update expects an object.
        if (r.read_null()) m.update.reset();
        else m.update = read_update(r);
        break;
      case 10: m.icon_url = read_optional_text(r); break;
    }
  });
  return m;
}

// The records are built inside the callback, so a refusal in a later record also discards the
// earlier ones.
Result<std::vector<LocalMod>> read_local_mod_list(std::string_view text) {
  return read_whole_text(text, [](StrictJsonReader& r) {
    std::vector<LocalMod> mods;
    r.begin_list("a sequence");
    while (r.next_element()) mods.push_back(read_local_mod(r));
    r.end_list();
    return mods;
  });
}

}  // namespace quendari::content
