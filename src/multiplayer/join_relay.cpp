/*
 * Joins a room through the relay in two stages: a short control connection asks whether the room
 * and token are accepted, and only then is a local port opened and the guest task started. The
 * returned link points the game at that port.
 */
#include "multiplayer/join_relay.hpp"

#include <nlohmann/json.hpp>

namespace quendari::multiplayer {

std::string join_address(const std::string& host, std::uint16_t port) {
  // A colon marks IPv6: "2001:db8::1" with port 25565 gives "[2001:db8::1]:25565".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<JoinLink> join_relay(NetworkThread& network, const RelaySettings& settings, const Invite& invite) {
  auto control = connect_relay(network, invite.endpoint, settings);
  if (!control) return fail(control.error());
  const nlohmann::json check = {{"room", invite.room}, {"token", invite.token}, {"type", "check"}};
  // A failed send is carried into `reply` instead of returning at once, so the control connection
  // is closed on both paths.
  auto sent = send_relay_message(network, *control, check);
  // Any answer but an "error" accepts the room; its content is not used.
  auto reply = sent ? read_relay_reply(network, *control, settings) : Result<nlohmann::json>(fail(sent.error()));
  close_relay_connection(network, *control);
  if (!reply) return fail(reply.error());

  auto listener = LoopbackListener::open();
  if (!listener) return fail(kRelayEntryFailed);
  JoinLink link;
  link.network = "relay";
  // The port must be read before the listener is moved into the guest task.
  link.address = "127.0.0.1:" + std::to_string(listener->port());
  link.expires = invite.expires;
  auto active = make_active_flag();
  auto permits = std::make_shared<runtime::FifoSemaphore>(kRelayGuestPermits);
  auto task = start_relay_guest(network, std::move(*listener), invite, active, std::move(permits), settings);
  link.relay.emplace(invite, std::move(active), std::move(task));
  return link;
}

}  // namespace quendari::multiplayer
