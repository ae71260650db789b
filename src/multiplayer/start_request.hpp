#pragma once
// The argument `request` of multiplayer_start: what the page tells the core
// when the user opens a room. Read strictly: every key known, none repeated,
// exact types and widths; the values' own rules come after reading.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::multiplayer {

struct StartRequest {
  std::string instance;
  std::string mode;     // "server" or "world"
  std::string network;  // "relay", "direct", "p2p" or "terracotta"
  std::optional<std::string> world;
  std::uint16_t port = 0;
  std::uint8_t max_players = 0;
  std::uint32_t memory_mb = 0;
  std::optional<std::string> address;
  bool accept_eula = false;
  bool offline_identity = false;
  std::string p2p_method = "auto";  // "auto", "upnp" or "ipv6"
};

// The request, or the reader's description of its fault (missing, unknown
// or duplicate field, wrong type, value out of range) with its position.
Result<StartRequest> read_start_request(const nlohmann::json& value);

// Whether the text holds a carriage return, line feed, slash, backslash, at
// sign or space: none may appear in a direct room's address.
bool has_forbidden_address_character(std::string_view text);

}  // namespace quendari::multiplayer
