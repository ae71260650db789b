#pragma once
// Default values of the settings and of the player name.
#include <string>

#include "state/records.hpp"

namespace quendari::state {

// Every setting at its default; asks default_player_name each time.
Settings default_settings();

// USER (else USERNAME) when it is 3 to 16 ASCII letters, digits or "_";
// otherwise "Player". A USER that fails the test is not replaced by USERNAME.
std::string default_player_name();

// 3 to 16 bytes, each an ASCII letter, an ASCII digit or "_".
bool is_plain_player_name(std::string_view name);

}  // namespace quendari::state
