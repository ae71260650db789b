// A dedicated server's folder name, its two files and its memory.
#include "multiplayer/server_files.hpp"

#include <gtest/gtest.h>

namespace quendari::multiplayer {
namespace {

// The literal digest pins the key's layout: a change to the separator, the order or the length
// would give existing servers new folders.
TEST(ServerFiles, FolderNameIsTheStartOfTheKeysDigest) {
  // sha256("inst\nworld1\n1.20.1") = 9c10813878c40228af890c54fafc56be38e6d5d3…
  EXPECT_EQ(server_folder_name("inst", "world1", "1.20.1"), "9c10813878c40228af890c54");
  // Only the save differs here, and only the version in the next check, so each is shown to count
  // in the key.
  EXPECT_NE(server_folder_name("inst", "world2", "1.20.1"), server_folder_name("inst", "world1", "1.20.1"));
  EXPECT_NE(server_folder_name("inst", "world1", "1.20.2"), server_folder_name("inst", "world1", "1.20.1"));
}

TEST(ServerFiles, PropertiesAreWrittenByteForByte) {
  // A direct room with offline identity: the open listening address, and false for both
  // online-mode and enforce-secure-profile.
  EXPECT_EQ(server_properties_text("direct", 25565, 8, true),
            "server-ip=0.0.0.0\nserver-port=25565\nlevel-name=world\nmax-players=8\nonline-mode=false\n"
            "enforce-secure-profile=false\nview-distance=8\nsimulation-distance=6\nspawn-protection=16\n"
            "enable-rcon=false\nenable-query=false\nmotd=Tolvaren\n");
  // The opposite choice on both counts, with another port and player limit to show that these are
  // passed through.
  EXPECT_EQ(server_properties_text("relay", 41000, 20, false),
            "server-ip=127.0.0.1\nserver-port=41000\nlevel-name=world\nmax-players=20\nonline-mode=true\n"
            "enforce-secure-profile=true\nview-distance=8\nsimulation-distance=6\nspawn-protection=16\n"
            "enable-rcon=false\nenable-query=false\nmotd=Tolvaren\n");
  EXPECT_EQ(std::string(kEulaText), "eula=true\n");
}

TEST(ServerFiles, MemoryWithinWhatTheMachineHas) {
  struct Case {
    std::uint32_t requested;
    platform::MemoryStatus memory;
    std::uint32_t expected;
  };
  // The bound is the smaller of half the total and what is available beyond 1536. For 8192/3000
  // that is min(4096, 1464) = 1464, so a request of 1000 passes unchanged. For 65536/60000 it is
  // 32768, which leaves the ceiling to decide. The first two automatic rows differ only in the
  // pressure word.
  const std::vector<Case> cases = {
      {32768, {16384, 10000, "normal"}, 8192},  // half the total; the ceiling too
      {32768, {4096, 1000, "normal"}, 512},     // nothing free beyond the reserve
      {2048, {16384, 10000, "normal"}, 2048},   // the request fits
      {1000, {8192, 3000, "normal"}, 1000},     // not rounded
      {4096, {65536, 60000, "normal"}, 4096},
      {32768, {65536, 60000, "normal"}, 8192},  // the ceiling
      {600, {4096, 1600, "normal"}, 512},       // cap 64
      // Automatic: the launch's own rule without the loader bonus.
      {0, {16384, 10000, "normal"}, 3072},
      {0, {16384, 10000, "warning"}, 2048},
      {0, {4096, 1000, "critical"}, 512},
  };
  // A failed row does not end the loop, and the message names its request and memory figures.
  for (const auto& c : cases)
    EXPECT_EQ(server_memory_mb(c.requested, c.memory), c.expected)
        << c.requested << " on " << c.memory.total_mb << "/" << c.memory.available_mb;
}

}  // namespace
}  // namespace quendari::multiplayer
