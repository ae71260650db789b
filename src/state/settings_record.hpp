#pragma once
// The Settings record and every form of it: the file form in state.json
// (declaration order), the value form the interface is answered (keys
// ascending), the argument form save_settings receives, and the defaults.
// All of them walk one field table (settings_record.cpp), so a new setting is
// a member here and a line there.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::state {

class JsonTextWriter;
class StrictJsonReader;

struct Settings {
  std::string provider_url;
  std::string model;
  std::string java_path;
  std::uint32_t memory_mb = 0;
  std::string player_name;
  std::string microsoft_client_id;
  bool minimize_on_launch = true;
  std::string launcher_behavior;
  std::string automation_dir;
  std::string api_interface;
  std::string backup_url;
  std::string relay_url;
  std::uint8_t download_threads = 16;
  bool auto_language = true;
  bool notifications = true;
  bool auto_safe_ai = true;
  std::string language;
  bool operator==(const Settings&) const = default;
};

// Every setting at its default; asks default_player_name each time.
Settings default_settings();

// File form: the object written into state.json.
void serialize_settings(const Settings& settings, JsonTextWriter& writer);
// File form read back strictly; keys left out keep their defaults. Refusals
// are thrown as the reader's JsonReadError.
Settings read_settings(StrictJsonReader& reader);

// Value form: members in ascending key order.
nlohmann::json settings_to_value(const Settings& settings);

// Argument form: missing keys take their defaults, unknown keys are ignored,
// a value of the wrong type is refused with the decoder's detail
// ("invalid type: …, expected …").
Result<Settings> settings_from_value(const nlohmann::json& value);

}  // namespace quendari::state
