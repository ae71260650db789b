#pragma once
// Writing the state records: the file layout (keys in declaration order, two
// blanks per level in state.json), the value form handed to the interface
// (keys ascending) and the compact reply form of an instance.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "state/json_text_writer.hpp"
#include "state/records.hpp"

namespace quendari::state {

void serialize_database(const Database& db, JsonTextWriter& writer);
void serialize_instance(const Instance& instance, JsonTextWriter& writer);

// The bytes of state.json for a database.
std::string state_file_text(const Database& db);

// The value form: members in ascending key order, game_dir in display form.
nlohmann::json instance_to_value(const Instance& instance);

// The reply form: declaration order; written compactly by the command channel.
nlohmann::ordered_json instance_reply_value(const Instance& instance);

}  // namespace quendari::state
