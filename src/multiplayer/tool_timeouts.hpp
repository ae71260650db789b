#pragma once
// The outside tool's time limits, held by the room registry so that tests can
// shrink them: its download (request, then body), the cancel checks while
// waiting, the port file after the start and the looks at it, each control
// request, the watcher's state requests and its quicker checks, the stop of a
// watcher; and for a join, the wait for "guest-ok", the pause between two
// state polls and the test connection to the tool's local entry; for a host,
// the LAN-world check (its length, its rounds, how long an announcement
// counts) and the wait for the tool's room with its polls.
#include <chrono>

namespace quendari::multiplayer {

using std::chrono::milliseconds;

struct ToolTimeouts {
  milliseconds download{180000};
  milliseconds download_body{180000};
  milliseconds poll{150};
  milliseconds port_file{20000};
  milliseconds port_poll{100};
  milliseconds control{2000};
  milliseconds watch_interval{1000};
  milliseconds watch_check{100};
  milliseconds stop{5000};
  milliseconds join_wait{90000};
  milliseconds join_poll{150};
  milliseconds entry_probe{3000};
  milliseconds lan_check{7000};
  milliseconds lan_round{100};
  milliseconds lan_age{5000};
  milliseconds host_wait{45000};
  milliseconds host_poll{150};
};

}  // namespace quendari::multiplayer
