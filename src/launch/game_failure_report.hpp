#pragma once
// Storing and announcing a game failure: the table keeps the newest 20
// records, the main window comes back (created anew when it was closed), and
// the interface hears "game-failure".
#include <cstdint>
#include <string>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "launch/game_error_record.hpp"
#include "platform/app_handle.hpp"

namespace quendari::launch {

inline constexpr std::size_t kGameErrorsKept = 20;

// Milliseconds since 1970 from the clock; 0 when it stands before 1970.
std::uint64_t unix_millis_now(const Clock& clock);

// The record's compact JSON text (no white space), keys in declaration order.
void serialize_game_error_record(const GameErrorRecord& record, std::string& out);

// True once the launcher's exit has begun: no window is shown or created then.
bool launcher_exiting(platform::AppHandle& app);

// Un-minimises, shows and focuses the main window, each failure ignored;
// false when there is no main window.
bool bring_main_window_back(platform::AppHandle& app);

Status emit_game_failure(platform::AppHandle& app, const GameErrorRecord& record);
void report_game_failure(platform::AppHandle& app, const GameErrorRecord& record);

}  // namespace quendari::launch
