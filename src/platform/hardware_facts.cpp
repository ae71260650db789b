/*
 * Reads memory size, core count and processor name from text files below two root folders. Small
 * helpers load, trim and parse the text; one function per fact builds on them, and
 * read_hardware_facts collects the results. Nothing is reported as an error: a missing or
 * malformed file ends as 0 or an empty string, and for memory that 0 is also what triggers the
 * second source.
 */
#include "platform/hardware_facts.hpp"

#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace quendari::platform {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char block[4096];
  // The last, short block makes read fail although it delivered bytes; the gcount test keeps them.
  // Files over 1 MiB are refused whole, not cut.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
    if (text.size() > (1u << 20)) return std::nullopt;
  }
  return text;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Accepts digits only, after trimming: a sign, a "0x" prefix or a unit gives nothing.
std::optional<std::uint64_t> parse_number(std::string_view text, int base) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // Tests for overflow before multiplying. In base 10, 1844674407370955161 may be followed by a
    // 5, which gives UINT64_MAX, but not by a 6.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// True for the prefix followed by digits alone: "cpu12" passes, "cpu" and "cpufreq" do not.
bool numbered_entry(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::uint64_t installed_mib_from_blocks(const fs::path& sys_root) {
  const fs::path folder = sys_root / "devices/system/memory";
  const auto block_text = read_small_file(folder / "block_size_bytes");
  if (!block_text) return 0;
  // The kernel writes the block size in hexadecimal without a prefix: "8000000" is 128 MiB, so 124
  // blocks make 15872 MiB.
  const auto block_bytes = parse_number(*block_text, 16);
  if (!block_bytes || *block_bytes == 0) return 0;
  std::error_code ec;
  std::uint64_t blocks = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (numbered_entry(it->path().filename().string(), "memory")) ++blocks;
  // An error halfway through the listing discards the count, since a partial sum would look like a
  // real size.
  if (ec || blocks == 0) return 0;
  if (blocks > UINT64_MAX / *block_bytes) return 0;
  return blocks * *block_bytes / (1024 * 1024);
}

std::uint64_t installed_mib_from_meminfo(const fs::path& proc_root) {
  const auto text = read_small_file(proc_root / "meminfo");
  if (!text) return 0;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("MemTotal:")) continue;
    std::string rest = trim(std::string_view(line).substr(9));
    if (rest.ends_with("kB")) rest = trim(std::string_view(rest).substr(0, rest.size() - 2));
    const auto kib = parse_number(rest, 10);
    // Rounds down to whole MiB: 16252927 kB becomes 15871.
    return kib ? *kib / 1024 : 0;
  }
  return 0;
}

std::uint32_t physical_cores(const fs::path& sys_root) {
  const fs::path folder = sys_root / "devices/system/cpu";
  // Threads of one core share the same pair, so the set counts them once. The package is part of
  // the key because core ids repeat between packages.
  std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!numbered_entry(it->path().filename().string(), "cpu")) continue;
    const auto package = read_small_file(it->path() / "topology/physical_package_id");
    const auto core = read_small_file(it->path() / "topology/core_id");
    if (!package || !core) continue;
    // A package id of -1 (unknown) still names one package.
    const auto p = parse_number(*package, 10).value_or(UINT64_MAX);
    const auto c = parse_number(*core, 10);
    if (!c) continue;
    cores.emplace(p, *c);
  }
  return static_cast<std::uint32_t>(cores.size());
}

std::string processor_name(const fs::path& proc_root) {
  const auto text = read_small_file(proc_root / "cpuinfo");
  if (!text) return {};
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("model name")) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Cuts at the first colon only, so a name containing another colon stays whole.
    return trim(std::string_view(line).substr(colon + 1));
  }
  return {};
}

}  // namespace

HardwareFacts read_hardware_facts(const HardwareSources& sources) {
  HardwareFacts facts;
  facts.installed_mib = installed_mib_from_blocks(sources.sys_root);
  if (facts.installed_mib == 0) facts.installed_mib = installed_mib_from_meminfo(sources.proc_root);
  facts.physical_cores = physical_cores(sources.sys_root);
  facts.processor_name = processor_name(sources.proc_root);
  return facts;
}

}  // namespace quendari::platform
