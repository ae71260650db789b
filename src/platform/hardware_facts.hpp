#pragma once
// What the machine has, for choices that depend on it: installed memory,
// physical processor cores and the processor's marketing name, read from the
// kernel's own files. The roots are parameters so tests can hand in a
// made-up machine.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quendari::platform {

struct HardwareFacts {
  std::uint64_t installed_mib = 0;   // 0: unknown
  std::uint32_t physical_cores = 0;  // 0: unknown
  std::string processor_name;        // empty: unknown
  bool operator==(const HardwareFacts&) const = default;
};

struct HardwareSources {
  std::filesystem::path sys_root = "/sys";
  std::filesystem::path proc_root = "/proc";
};

// Installed memory from the memory blocks the kernel lists (every block,
// online or not, like a count of the modules), else MemTotal; cores as the
// distinct (package, core) pairs of the CPU topology; the name from the
// first "model name" line.
HardwareFacts read_hardware_facts(const HardwareSources& sources = {});

}  // namespace quendari::platform
