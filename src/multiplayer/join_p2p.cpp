#include "multiplayer/join_p2p.hpp"

#include "multiplayer/p2p_guest_entry.hpp"

namespace quendari::multiplayer {

Result<JoinLink> join_p2p(NetworkThread& network, const P2pSettings& settings, const Invite& invite) {
  // Only proves that the host answers and accepts the code; the game's own
  // connections each get a fresh one.
  if (auto probed = probe_p2p_host(network, invite, settings); !probed) return fail(probed.error());

  // Binding and reading the port are one step here, so both fail alike.
  auto listener = LoopbackListener::open();
  if (!listener) return fail(kP2pEntryFailed);
  JoinLink link;
  link.network = "p2p";
  link.address = "127.0.0.1:" + std::to_string(listener->port());
  link.expires = invite.expires;
  auto active = make_active_flag();
  auto [stop_sender, stop_receiver] = runtime::make_watch(false);
  P2pGuestInputs inputs{std::move(*listener), invite, std::make_shared<runtime::FifoSemaphore>(kGuestEntryPermits),
                        std::move(stop_receiver), active};
  auto task = start_p2p_guest_entry(network, std::move(inputs), settings);
  link.p2p.emplace(invite, std::move(active), std::move(stop_sender), std::move(task));
  return link;
}

}  // namespace quendari::multiplayer
