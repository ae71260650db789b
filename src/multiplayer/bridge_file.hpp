#pragma once
// The companion mod's bridge file, "tolvaren-bridge.json" in the instance's
// game folder: the port its loopback HTTP service listens on.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kBridgeFileName = "tolvaren-bridge.json";
inline constexpr const char* kBridgeNotReady = "模组桥未就绪，请确认已加载 Tolvaren_game 且游戏已启动。";
inline constexpr const char* kBridgePortInvalid = "模组桥端口无效。";
inline constexpr const char* kBridgeHostRefused = "模组桥只允许连接本机 127.0.0.1。";

struct BridgeFile {
  std::optional<std::uint32_t> version;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> mod;
  std::uint16_t port = 0;
  std::optional<std::string> host;
  bool operator==(const BridgeFile&) const = default;
};

struct BridgeEndpoint {
  std::string base;  // "http://127.0.0.1:<port>"
  BridgeFile file;
};

// The file's record; nothing when it is missing, unreadable, not a regular
// file, over 4,096 bytes, or not exactly such a record.
std::optional<BridgeFile> read_bridge_file(const std::filesystem::path& game_dir);
// The record read from text (the file's content).
std::optional<BridgeFile> parse_bridge_file(std::string_view text);

// The bridge's base address, always on 127.0.0.1, or why it cannot be used.
Result<BridgeEndpoint> bridge_endpoint(const std::filesystem::path& game_dir);

}  // namespace quendari::multiplayer
