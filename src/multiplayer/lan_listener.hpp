#pragma once
// Listening to the game's LAN-world announcements before a room of the
// outside tool opens: one task per UDP socket records every game port
// announced and whether a port other than the room's was heard. The tool's
// own lobby announcement is not a world and is ignored.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "multiplayer/link_task.hpp"
#include "multiplayer/network_thread.hpp"
#include "platform/network_interfaces.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kLobbyTitle = "§6§l双击进入陶瓦联机大厅（请保持陶瓦运行）";
inline constexpr const char* kIpv6LanGroup = "ff75:230::60";
inline constexpr std::size_t kLanDatagramBuffer = 8192;

struct LanWorldScan {
  std::map<std::uint16_t, std::chrono::steady_clock::time_point> ports;  // last heard
  bool failed = false;   // a listener stopped because its socket failed
  bool foreign = false;  // a port other than the room's was announced
};
using SharedLanScan = std::shared_ptr<Guarded<LanWorldScan>>;

// The game port a datagram announces, or none when it is not a world's
// announcement: title between "[MOTD]" and "[/MOTD]" (not empty, not the
// lobby's), port between "[AD]" and "[/AD]" (decimal, one optional "+").
std::optional<std::uint16_t> announced_port(std::string_view datagram);

// One task per bound UDP socket (descriptors taken over), in the order given;
// each runs until its socket fails or its handle aborts it.
std::vector<LinkTask> watch_lan_broadcasts(NetworkThread& network, const std::vector<int>& sockets,
                                           SharedLanScan scan, std::uint16_t game_port,
                                           std::shared_ptr<Clock> clock = system_clock());

// Whether any address is IPv6 other than ::1.
bool has_ipv6_lan_address(const std::vector<platform::InterfaceEntry>& interfaces);

// The interfaces the IPv6 group is joined on: the index of every interface
// holding an IPv6 address other than ::1, and 0 (the system's default),
// ascending, each once.
std::vector<unsigned> ipv6_lan_group_interfaces(const std::vector<platform::InterfaceEntry>& interfaces);
// Joins the IPv6 group on every interface holding an IPv6 address (not ::1)
// and on the system's default interface (index 0); answers how many joins
// succeeded.
int join_ipv6_lan_group(int socket, std::string_view group, const std::vector<platform::InterfaceEntry>& interfaces);

enum class Ipv6LanFault { socket, bind };
// "无法完整检查 IPv6 局域网广播…" (no socket) or "无法监听 IPv6 局域网广播端口…" (no bind).
std::string ipv6_lan_fault_text(Ipv6LanFault fault);

}  // namespace quendari::multiplayer
