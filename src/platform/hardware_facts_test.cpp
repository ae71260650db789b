/*
 * Checks the hardware reader against made-up folder trees and once against the real machine.
 * FakeMachine owns a temporary folder whose sys and proc subfolders serve as the roots; each test
 * writes the files it needs with put and compares the whole result, so a fact that was not set up
 * must come back unknown.
 */
#include "platform/hardware_facts.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/fakes/temp_dir.hpp"

namespace quendari::platform {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the reader runs.
  std::ofstream(path) << text;
}

struct FakeMachine {
  // Has to be declared before sources, whose initializer uses it.
  fakes::TempDir dir;
  HardwareSources sources{dir / "sys", dir / "proc"};
  void cpu(int n, int package, int core) {
    const auto topology = sources.sys_root / "devices/system/cpu" / ("cpu" + std::to_string(n)) / "topology";
    put(topology / "physical_package_id", std::to_string(package) + "\n");
    put(topology / "core_id", std::to_string(core) + "\n");
  }
};

TEST(HardwareFacts, MemoryBlocksCoresAndName) {
  FakeMachine m;
  // 124 blocks of 128 MiB, one of them offline: installed memory counts all.
  put(m.sources.sys_root / "devices/system/memory/block_size_bytes", "8000000\n");
  for (int i = 0; i < 124; ++i) put(m.sources.sys_root / "devices/system/memory" / ("memory" + std::to_string(i)) / "online", "1\n");
  put(m.sources.proc_root / "meminfo", "MemTotal:        1024 kB\n");
  // Two packages of two cores, each with two threads.
  int n = 0;
  for (int package = 0; package < 2; ++package)
    for (int core = 0; core < 2; ++core)
      for (int thread = 0; thread < 2; ++thread) m.cpu(n++, package, core);
  // Creates a "cpufreq" folder, which starts with "cpu" but must not count as a processor.
  put(m.sources.sys_root / "devices/system/cpu/cpufreq/policy0", "");
  put(m.sources.proc_root / "cpuinfo",
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz  \n\n"
      "processor\t: 1\nmodel name\t: other\n");
  // 124 * 128 MiB is 15872, so the blocks win over the 1 MiB in meminfo; eight threads make four
  // cores, and the first model name is taken without its trailing spaces.
  EXPECT_EQ(read_hardware_facts(m.sources), (HardwareFacts{15872, 4, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz"}));
}

TEST(HardwareFacts, MemInfoWhenThereAreNoBlocks) {
  FakeMachine m;
  put(m.sources.proc_root / "meminfo", "MemFree:  5 kB\nMemTotal:       16252927 kB\n");
  EXPECT_EQ(read_hardware_facts(m.sources), (HardwareFacts{15871, 0, ""}));
}

TEST(HardwareFacts, NothingReadableIsAllUnknown) {
  FakeMachine m;
  EXPECT_EQ(read_hardware_facts(m.sources), HardwareFacts{});
}

TEST(HardwareFacts, ThisMachineHasMemoryAndCores) {
  // Uses the default roots, so it needs a system that exposes /sys and /proc.
  const auto facts = read_hardware_facts();
  EXPECT_GT(facts.installed_mib, 0u);
  EXPECT_GT(facts.physical_cores, 0u);
}

}  // namespace
}  // namespace quendari::platform
