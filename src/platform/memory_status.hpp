#pragma once
// The machine's physical memory and how hard it is pressed, and the rule every
// memory size in megabytes must follow.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::platform {

struct MemoryStatus {
  std::uint64_t total_mb = 0;
  std::uint64_t available_mb = 0;
  std::string pressure;  // "normal", "warning" or "critical"
  bool operator==(const MemoryStatus&) const = default;
};

inline constexpr const char* kMemoryUnreadableMessage = "无法读取 Linux 实际物理内存";

// The kernel's meminfo file; in test-hooks builds QUENDARI_MEMINFO names a
// fixture instead, so a spawned launcher sees the machine a test chooses.
std::filesystem::path meminfo_path();

// Reads MemTotal and MemAvailable from the kernel's meminfo file (tests pass a
// fixture path).
Result<MemoryStatus> memory_status(const std::filesystem::path& meminfo = meminfo_path());

// Pressure band for the percentage of physical memory in use.
std::string memory_pressure(std::uint64_t load_percent);

// {"available_mb", "pressure", "total_mb"}.
nlohmann::json memory_status_to_value(const MemoryStatus& status);

// 0 (automatic) or 512 to 32768 MiB.
Status check_memory_mb(std::uint32_t memory_mb);

}  // namespace quendari::platform
