/*
 * Works out the values a dedicated server is started with: a folder name derived from a digest,
 * the text of its properties file and its memory size. The functions share no state and touch no
 * files, so equal arguments give equal results.
 */
#include "multiplayer/server_files.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/digest_hex.hpp"
#include "launch/auto_memory.hpp"

namespace quendari::multiplayer {

std::string server_folder_name(std::string_view instance, std::string_view save, std::string_view version) {
  std::string key;
  // The line feeds keep the parts apart: without them "ab" with "c" and "a" with "bc" would share
  // a folder.
  key.append(instance).append("\n").append(save).append("\n").append(version);
  return sha256_hex(key).substr(0, 24);
}

std::string server_properties_text(std::string_view network, std::uint16_t port, unsigned max_players,
                                   bool offline_identity) {
  const char* online = offline_identity ? "false" : "true";
  return fmt::format(
      "server-ip={}\n"
      "server-port={}\n"
      "level-name=world\n"
      "max-players={}\n"
      "online-mode={}\n"
      "enforce-secure-profile={}\n"
      "view-distance=8\n"
      "simulation-distance=6\n"
      "spawn-protection=16\n"
      "enable-rcon=false\n"
      "enable-query=false\n"
      "motd=Tolvaren\n",
      network == "direct" ? "0.0.0.0" : "127.0.0.1", port, max_players, online, online);
}

std::uint32_t server_memory_mb(std::uint32_t requested_mb, const platform::MemoryStatus& memory) {
  if (requested_mb == 0) return launch::auto_memory_mb(memory, false);
  // The subtraction is unsigned, so without the test 1000 MB available would wrap to a huge
  // number.
  const std::uint64_t free_beyond_reserve = memory.available_mb > 1536 ? memory.available_mb - 1536 : 0;
  const std::uint64_t cap = std::min(memory.total_mb / 2, free_beyond_reserve);
  std::uint64_t chosen = std::min<std::uint64_t>(requested_mb, cap);
  // The floor comes after the cap and can exceed it: with 1600 MB available the cap is 64, yet the
  // server gets 512.
  if (chosen <= 512) chosen = 512;
  return static_cast<std::uint32_t>(std::min(chosen, kServerMemoryCeilingMb));
}

}  // namespace quendari::multiplayer
