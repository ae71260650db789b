#pragma once
#include <string_view>

namespace quendari::accounts {

// A name the game accepts for a player: 3 to 16 bytes, each an ASCII letter,
// digit or "_". Offline accounts, names confirmed by authentication servers,
// skin lookups and the launch all apply this one rule.
bool is_valid_player_name(std::string_view name);

}  // namespace quendari::accounts
