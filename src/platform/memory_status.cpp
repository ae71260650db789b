/*
 * Turns the kernel's meminfo text into total and available megabytes and a pressure band.
 * memory_status reads the file with a size cap, has field_bytes pick out two lines, checks that
 * the figures make sense together, and derives the load from them. Every failure on that path
 * gives the same message.
 */
#include "platform/memory_status.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quendari::platform {
namespace {

// meminfo is a few kilobytes; anything far larger is not the kernel's file.
constexpr std::size_t kMeminfoLimit = 64 * 1024;

// The value of a "Name:   12345 kB" line, in bytes.
std::optional<std::uint64_t> field_bytes(std::string_view text, std::string_view name) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The colon must follow the name directly, so a longer field name that merely starts with it
    // does not match.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    std::string_view rest = line.substr(name.size() + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The first line with the name decides: a bad number there ends the search instead of trying
    // later lines.
    if (ec != std::errc() || ptr == rest.data()) return std::nullopt;
    std::string_view unit(ptr, rest.data() + rest.size() - ptr);
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\r')) unit.remove_suffix(1);
    if (unit == "kB") {
      // Guards the multiplication below against wrapping around to a small value.
      if (value > UINT64_MAX / 1024) return std::nullopt;
      return value * 1024;
    }
    // A number without a unit counts as bytes; any unit other than kB is refused.
    if (unit.empty()) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path meminfo_path() {
#ifdef QUENDARI_TEST_HOOKS
  // An empty variable counts as unset.
  if (const char* fixture = std::getenv("QUENDARI_MEMINFO"); fixture && *fixture) return fixture;
#endif
  return "/proc/meminfo";
}

// The lower bounds belong to the higher band: 79 is normal, 80 and 91 are warning, 92 is critical.
std::string memory_pressure(std::uint64_t load_percent) {
  if (load_percent < 80) return "normal";
  if (load_percent < 92) return "warning";
  return "critical";
}

Result<MemoryStatus> memory_status(const std::filesystem::path& meminfo) {
  std::ifstream in(meminfo, std::ios::binary);
  if (!in) return fail(kMemoryUnreadableMessage);
  // One byte more than the limit, so that a file which is too large can be told from one that just
  // fits.
  std::string text(kMeminfoLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early is normal and sets only eofbit and failbit; badbit marks a real read
  // error.
  if (in.bad()) return fail(kMemoryUnreadableMessage);
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMeminfoLimit) return fail(kMemoryUnreadableMessage);

  auto total = field_bytes(text, "MemTotal");
  auto available = field_bytes(text, "MemAvailable");
  // Rules out a division by zero and an unsigned wrap in the subtraction below.
  if (!total || !available || *total == 0 || *available > *total) return fail(kMemoryUnreadableMessage);

  // Share of physical memory in use, in whole per cent (fraction dropped).
  const std::uint64_t used = *total - *available;
  // With 1000 total and 201 available, 799 * 100 / 1000 gives 79. When used * 100 would overflow,
  // the total is divided first; it is at least as large as used, so total / 100 cannot be zero
  // there.
  const std::uint64_t load = used <= UINT64_MAX / 100 ? used * 100 / *total : used / (*total / 100);
  // Shifting by 20 divides bytes by 1,048,576 and drops the remainder.
  return MemoryStatus{*total >> 20, *available >> 20, memory_pressure(load)};
}

nlohmann::json memory_status_to_value(const MemoryStatus& status) {
  nlohmann::json value = nlohmann::json::object();
  value["total_mb"] = status.total_mb;
  value["available_mb"] = status.available_mb;
  value["pressure"] = status.pressure;
  return value;
}

Status check_memory_mb(std::uint32_t memory_mb) {
  if (memory_mb == 0 || (memory_mb >= 512 && memory_mb <= 32768)) return ok();
  return fail("内存须为 0（自动）或 512–32768 MB。");
}

}  // namespace quendari::platform
