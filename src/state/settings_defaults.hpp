#pragma once
// The default player name and the test a player name must pass.
#include <string>
#include <string_view>

namespace quendari::state {

// USER (else USERNAME) when it is 3 to 16 ASCII letters, digits or "_";
// otherwise "Player". A USER that fails the test is not replaced by USERNAME.
std::string default_player_name();

// 3 to 16 bytes, each an ASCII letter, an ASCII digit or "_".
bool is_plain_player_name(std::string_view name);

}  // namespace quendari::state
