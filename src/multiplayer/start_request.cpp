/*
 * Reads the start request by writing the JSON value back to text and going through that text with
 * a strict reader. Keys are taken in whatever order they come, each is matched to its index in one
 * table, and that index picks the field to fill and the bit that records it as seen. Faults leave
 * the reading code as exceptions, which are turned into a failed result at the single public
 * entry.
 */
#include "multiplayer/start_request.hpp"

#include <array>
#include <bitset>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/strict_json_reader.hpp"

namespace quendari::multiplayer {
namespace {

// A key's index here is also its bit in `kRequired` and `seen` and its case in the switch, so all
// must change together. For example, "world" is index 3: case 3 reads it, and bit 3 of
// `kRequired`, the fourth digit from the right, is 0.
constexpr std::array<std::string_view, 11> kStartRequestKeys = {"instance", "mode",     "network",     "world",
                                                    "port",     "max_players", "memory_mb", "address",
                                                    "accept_eula", "offline_identity", "p2p_method"};
// world, address and p2p_method may be left out.
const std::bitset<11> kRequired("01101110111");

std::string expected_keys() {
  std::string out;
  for (std::size_t i = 0; i < kStartRequestKeys.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", kStartRequestKeys[i]);
  }
  return out;
}

// Null and a key left out give the same result, an empty optional. An empty string stays a value,
// and is left to the later checks.
std::optional<std::string> read_optional_text(state::StrictJsonReader& r) {
  if (r.read_null()) return std::nullopt;
  return r.read_string();
}

StartRequest read_fields(state::StrictJsonReader& r) {
  StartRequest request;
  std::bitset<11> seen;
  r.begin_object("struct StartRequest");
  while (auto key = r.next_key()) {
    const auto it = std::find(kStartRequestKeys.begin(), kStartRequestKeys.end(), *key);
    if (it == kStartRequestKeys.end())
      r.fail_after_space(fmt::format("unknown field `{}`, expected one of {}", *key, expected_keys()));
    // Relies on the failing call above not returning: for an unknown key the index would be 11,
    // one past the table.
    const auto index = static_cast<std::size_t>(it - kStartRequestKeys.begin());
    if (seen[index]) r.fail_after_space(fmt::format("duplicate field `{}`", kStartRequestKeys[index]));
    seen.set(index);
    r.read_colon();
    switch (index) {
      case 0: request.instance = r.read_string(); break;
      case 1: request.mode = r.read_string(); break;
      case 2: request.network = r.read_string(); break;
      case 3: request.world = read_optional_text(r); break;
      // The limit passed to the reader is the field's own maximum, so the cast loses nothing:
      // 65536 is refused instead of turning into port 0.
      case 4: request.port = static_cast<std::uint16_t>(r.read_unsigned(0xFFFF, "u16")); break;
      case 5: request.max_players = static_cast<std::uint8_t>(r.read_unsigned(0xFF, "u8")); break;
      case 6: request.memory_mb = static_cast<std::uint32_t>(r.read_unsigned(0xFFFFFFFF, "u32")); break;
      case 7: request.address = read_optional_text(r); break;
      case 8: request.accept_eula = r.read_bool(); break;
      case 9: request.offline_identity = r.read_bool(); break;
      case 10: request.p2p_method = r.read_string(); break;
    }
  }
  r.end_object();
  // Runs in table order, so an empty object is reported as missing `instance`.
  for (std::size_t i = 0; i < kStartRequestKeys.size(); ++i)
    if (kRequired[i] && !seen[i]) r.fail_here(fmt::format("missing field `{}`", kStartRequestKeys[i]));
  return request;
}

}  // namespace

Result<StartRequest> read_start_request(const nlohmann::json& value) {
  const auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  state::StrictJsonReader r(text);
  try {
    auto request = read_fields(r);
    r.finish();
    return request;
  } catch (const state::JsonReadError& e) {
    return fail(e.message);
  }
}

// The colon is left out of the set, since IPv6 addresses need it.
bool has_forbidden_address_character(std::string_view text) {
  return text.find_first_of("\r\n/\\@ ") != std::string_view::npos;
}

}  // namespace quendari::multiplayer
