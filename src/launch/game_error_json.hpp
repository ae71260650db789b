#pragma once
// The serialised form of a game failure record: the answer of
// game_error_pending and the payload of "game-failure".
#include <nlohmann/json_fwd.hpp>

#include "launch/game_error_record.hpp"

namespace quendari::launch {

// Keys in declaration order; `acknowledged` is never written.
nlohmann::ordered_json game_error_to_json(const GameErrorRecord& record);

}  // namespace quendari::launch
