#pragma once
// The limits and the clock of the peer-to-peer transport, taken from the
// application's Timeouts so tests can shrink them.
#include <chrono>
#include <memory>

#include "core/clock.hpp"
#include "core/timeouts.hpp"

namespace quendari::multiplayer {

struct P2pSettings {
  std::chrono::milliseconds handshake{4000};
  std::chrono::milliseconds tick{5000};
  std::chrono::milliseconds game_connect{3000};
  std::chrono::milliseconds host_connect{8000};
  std::chrono::milliseconds renewal{5000};
  std::chrono::milliseconds release{4000};
  // Unix time for expiries; steady time for the renewal's 240 seconds.
  std::shared_ptr<Clock> clock = system_clock();
};

inline P2pSettings p2p_settings(const Timeouts& timeouts, std::shared_ptr<Clock> clock) {
  return P2pSettings{timeouts.p2p_handshake,    timeouts.p2p_tick,     timeouts.p2p_game_connect,
                     timeouts.p2p_host_connect, timeouts.upnp_renewal, timeouts.upnp_delete,
                     std::move(clock)};
}

}  // namespace quendari::multiplayer
