/*
 * Converts the settings record to and from JSON through one table that pairs each key with a
 * member pointer. The two writers walk the table in order, read_settings picks entries by index
 * and settings_from_value finds them by key; each visits the member pointer and lets the member's
 * C++ type choose the JSON type. Both readers start from default_settings and overwrite only what
 * the input supplies. A new setting therefore needs a member, a table entry and a default.
 */
#include "state/settings_record.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "state/command_rejections.hpp"
#include "state/json_text_writer.hpp"
#include "state/record_fields_reading.hpp"
#include "state/settings_defaults.hpp"

namespace quendari::state {

namespace {

using nlohmann::json;

using SettingsMember = std::variant<std::string Settings::*, bool Settings::*, std::uint32_t Settings::*,
                                    std::uint8_t Settings::*>;

// The key is a view, which suits the string literals in kFields because they live as long as the
// program. A member of a type the variant does not list needs a new alternative, and the visitors
// then need a fitting branch: whatever is neither string nor bool is handled as an unsigned
// number.
struct SettingsField {
  std::string_view key;
  SettingsMember member;
};

// The one list of settings, in the order state.json stores them.
constexpr std::array<SettingsField, 17> kFields{{
    {"provider_url", &Settings::provider_url},
    {"model", &Settings::model},
    {"java_path", &Settings::java_path},
    {"memory_mb", &Settings::memory_mb},
    {"player_name", &Settings::player_name},
    {"microsoft_client_id", &Settings::microsoft_client_id},
    {"minimize_on_launch", &Settings::minimize_on_launch},
    {"launcher_behavior", &Settings::launcher_behavior},
    {"automation_dir", &Settings::automation_dir},
    {"api_interface", &Settings::api_interface},
    {"backup_url", &Settings::backup_url},
    {"relay_url", &Settings::relay_url},
    {"download_threads", &Settings::download_threads},
    {"auto_language", &Settings::auto_language},
    {"notifications", &Settings::notifications},
    {"auto_safe_ai", &Settings::auto_safe_ai},
    {"language", &Settings::language},
}};

// Position i here is position i in kFields; read_settings depends on that match.
constexpr Keys<kFields.size()> field_keys() {
  Keys<kFields.size()> keys{};
  for (std::size_t i = 0; i < kFields.size(); ++i) keys[i] = kFields[i].key;
  return keys;
}

// The argument decoders: the value from JSON, or the decoder's detail text.
Result<std::string> text_field(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return fail(invalid_type_detail(v, "a string"));
}

Result<bool> bool_field(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return fail(invalid_type_detail(v, "a boolean"));
}

// Accepts whole numbers that fit T. For std::uint8_t, 255 passes, 256 and -1 are reported as
// invalid values, and 16.0 as an invalid type, because nlohmann holds it as a float.
template <class T>
Result<T> unsigned_field(const json& v) {
  constexpr auto name = unsigned_type_name<T>();
  if (!v.is_number_integer()) return fail(invalid_type_detail(v, name));
  // nlohmann stores signed and unsigned integers apart, and a value built from a plain int is
  // signed even when positive. Only those below zero are turned away, before the conversion to
  // unsigned would wrap them.
  if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return fail(invalid_value_detail(v, name));
  const auto number = v.get<std::uint64_t>();
  if (number > std::numeric_limits<T>::max()) return fail(invalid_value_detail(v, name));
  return static_cast<T>(number);
}

}  // namespace

Settings default_settings() {
  Settings s;
  s.provider_url = build::builtin_ai_base_url;
  s.model = "gpt-5.6-sol";
  s.java_path = "";
  s.memory_mb = 0;
  // Reads the environment on each call, so two calls can differ if USER or USERNAME changed in
  // between.
  s.player_name = default_player_name();
  s.microsoft_client_id = "";
  s.minimize_on_launch = true;
  s.launcher_behavior = "minimize";
  s.automation_dir = "";
  s.api_interface = "";
  s.backup_url = build::backup_url;
  s.relay_url = build::relay_url;
  s.download_threads = 16;
  s.auto_language = true;
  s.notifications = true;
  s.auto_safe_ai = true;
  s.language = "auto";
  return s;
}

void serialize_settings(const Settings& s, JsonTextWriter& w) {
  w.begin_object();
  // The table order is the key order in state.json, so moving an entry in kFields changes the
  // file.
  for (const auto& field : kFields) {
    w.key(field.key);
    std::visit(
        [&](auto member) {
          const auto& value = s.*member;
          using T = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) w.string(value);
          else if constexpr (std::is_same_v<T, bool>) w.boolean(value);
          else w.number(value);
        },
        field.member);
  }
  w.end_object();
}

Settings read_settings(StrictJsonReader& r) {
  static constexpr auto keys = field_keys();
  // One set of defaults for the whole record.
  Settings s = default_settings();
  // The index handed to the callback is used on kFields, so keys must keep the table's order. The
  // callback takes the value straight from r, and the member's type decides which read is made.
  read_record(r, "struct Settings", keys, std::bitset<kFields.size()>(), [&](std::size_t i) {
    std::visit(
        [&](auto member) {
          auto& value = s.*member;
          using T = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) value = r.read_string();
          else if constexpr (std::is_same_v<T, bool>) value = r.read_bool();
          else value = read_unsigned_as<T>(r);
        },
        kFields[i].member);
  });
  return s;
}

json settings_to_value(const Settings& s) {
  json v = json::object();
  // The table order is lost here: json sorts its keys, so the result lists them in ascending
  // order.
  for (const auto& field : kFields)
    std::visit([&](auto member) { v[std::string(field.key)] = s.*member; }, field.member);
  return v;
}

// Stops at the first value that does not decode. The items come in ascending key order, so with
// both language and model wrong, the error is the one for language. The partly filled Settings is
// local and is dropped on failure, so a caller gets either a complete record or an error.
Result<Settings> settings_from_value(const json& value) {
  if (!value.is_object()) return fail(invalid_type_detail(value, "struct Settings"));
  Settings s = default_settings();
  for (const auto& [key, v] : value.items()) {
    const auto* field = std::find_if(kFields.begin(), kFields.end(), [&](const SettingsField& f) { return f.key == key; });
    // Unknown keys are skipped without an error, so an object with extra members still decodes.
    if (field == kFields.end()) continue;
    Status decoded = std::visit(
        [&](auto member) -> Status {
          auto& out = s.*member;
          using T = std::remove_cvref_t<decltype(out)>;
          // The branches return different Result types; if constexpr discards all but one for a
          // given T, which leaves the lambda a single return type.
          Result<T> r = [&] {
            if constexpr (std::is_same_v<T, std::string>) return text_field(v);
            else if constexpr (std::is_same_v<T, bool>) return bool_field(v);
            else return unsigned_field<T>(v);
          }();
          if (!r) return fail(r.error());
          out = std::move(*r);
          return ok();
        },
        field->member);
    if (!decoded) return fail(decoded.error());
  }
  return s;
}

}  // namespace quendari::state
