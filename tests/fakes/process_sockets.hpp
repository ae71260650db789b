#pragma once
// The TCP ports this process listens on (IPv4 and IPv6), read from /proc: a
// test sees whether a local entry it cannot reach otherwise is still open.
#include <cstdint>
#include <set>

namespace quendari::fakes {

std::set<std::uint16_t> own_listening_tcp_ports();

}  // namespace quendari::fakes
