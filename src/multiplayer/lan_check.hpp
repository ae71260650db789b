#pragma once
// Before a LAN world is handed to the outside tool: for a few seconds the
// game's LAN-world announcements are listened to, and the room goes ahead
// only when the selected port, and no other, is being announced and the
// machine's interfaces stayed as they were. The listeners then keep running
// with the room, so the tool's setup and its watcher can look again.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "multiplayer/lan_listener.hpp"
#include "multiplayer/link_task.hpp"
#include "multiplayer/network_thread.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kLanInterfacesUnreadable = "无法读取本机网络接口。";
inline constexpr const char* kLanNoSocket = "无法监听局域网世界广播。";
inline constexpr const char* kLanNoBind = "无法监听局域网世界广播端口 4445，请检查本机权限后重试。";
inline constexpr const char* kLanNoGroup = "当前网络无法接收局域网世界广播；请使用原有点对点或手动直连。";
inline constexpr const char* kLanNoIpv6Group = "当前网络无法完整接收 IPv6 世界广播，请使用原有点对点或手动直连。";
inline constexpr const char* kLanInterfacesChanged = "本机网络接口已变化，请重新检测后重试增强直连；未修改网卡或系统路由。";
inline constexpr const char* kLanStateUnusable = "局域网广播状态不可用。";
inline constexpr const char* kLanListenerStopped = "局域网广播监听已中断，已停止增强直连。";
inline constexpr const char* kLanOtherWorld =
    "检测到其他端口的局域网世界。为避免分享错误世界，请退出其他已开放的世界，再重试增强直连。";
inline constexpr const char* kLanSelectedNotHeard =
    "未收到所选端口的局域网广播。请在游戏中开放到局域网并确认端口；也可使用原有点对点。";

inline constexpr std::uint16_t kLanWorldPort = 4445;
inline constexpr const char* kIpv4LanGroup = "224.0.2.60";

struct LanCheckWaits {
  std::chrono::milliseconds duration{7000};
  std::chrono::milliseconds round{100};
  std::chrono::milliseconds age{5000};  // an announcement this old no longer counts
};

// What a passed check hands on: its reference interfaces, the shared record
// and the listeners that keep filling it (aborted when this is dropped).
struct LanCheck {
  LanCheck() = default;
  LanCheck(LanCheck&&) = default;
  LanCheck& operator=(LanCheck&&) = delete;
  ~LanCheck();

  std::vector<std::string> reference;
  SharedLanScan scan;
  std::uint16_t port = 0;
  std::chrono::milliseconds age{5000};
  std::shared_ptr<Clock> clock = system_clock();
  std::vector<LinkTask> listeners;
};

// "name:address:index" for every interface address but 127.x.x.x and ::1
// (an unknown index written "None"), sorted.
Result<std::vector<std::string>> snapshot_interfaces();

// One round: the interfaces unchanged, the listeners running, no other port
// announced and, on the final round, the selected one heard lately.
Status check_lan_worlds(const LanCheck& check, bool final_round);

// Listens on UDP 4445 (the IPv4 group, and the IPv6 group where the machine
// has IPv6) for `waits.duration`, a round every `waits.round`, then a final one.
Result<LanCheck> check_lan_broadcast(NetworkThread& network, const runtime::CancelFlag& cancel, std::uint16_t port,
                                     const LanCheckWaits& waits = {}, std::shared_ptr<Clock> clock = system_clock());

}  // namespace quendari::multiplayer
