#pragma once
// Every time limit the launcher applies, in one place, so tests can shrink them.
#include <chrono>

namespace quendari {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Timeouts {
  // How often every wait looks at its cancel flag.
  milliseconds cancel_poll{120};
  // Shared HTTP client.
  seconds http_connect{10};
  seconds http_request{120};
  // Exit task: waits for rooms being prepared and hosted servers.
  seconds exit_room_wait{45};
  milliseconds exit_poll{150};
  // Machine identity lookup of the backup device.
  seconds device_fingerprint{5};
};

}  // namespace quendari
