#pragma once
// The steps that move a database read from an older state.json forward. Each
// changes memory only; loading writes the file and takes the copies.
#include <string>

#include "core/result.hpp"
#include "state/records.hpp"

namespace quendari::state {

// Format 0/1 → 2: the old default of 2048 MiB becomes "automatic".
void migrate_to_format_2(Database& db);

// Format 2 → 3: the older switch decides the window behaviour.
void migrate_to_format_3(Database& db);

// Format < 4 → 4: a list of player accounts instead of a single name.
// `new_id` is the identifier of the offline account, if one is added.
void migrate_to_format_4(Database& db, const std::string& new_id);

// The former built-in AI address, in any of its written forms, becomes the
// current built-in one. Answers whether it changed.
bool replace_former_ai_address(Settings& settings);

// The backup and relay addresses always are the built-in ones.
void force_builtin_service_addresses(Settings& settings);

}  // namespace quendari::state
