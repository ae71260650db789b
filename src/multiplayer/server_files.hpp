#pragma once
// What a dedicated server's folder holds that the launcher decides: its name,
// "eula.txt", "server.properties", and the server's memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory_status.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kEulaText = "eula=true\n";
// Beyond this the server gets no more memory, whatever was asked.
inline constexpr std::uint64_t kServerMemoryCeilingMb = 8192;

// The first 24 lower-case hex digits of SHA-256 of "instance\nsave\nversion":
// the same instance, save and version always reuse one folder and its world.
std::string server_folder_name(std::string_view instance, std::string_view save, std::string_view version);

// "server.properties", written whole at every start. A direct room listens on
// every address; the others only on this machine.
std::string server_properties_text(std::string_view network, std::uint16_t port, unsigned max_players,
                                   bool offline_identity);

// -Xmx in MB: the request bounded by half the memory and what is free beyond
// 1,536 MB, at least 512 and at most 8,192; 0 asks for the automatic size.
std::uint32_t server_memory_mb(std::uint32_t requested_mb, const platform::MemoryStatus& memory);

}  // namespace quendari::multiplayer
