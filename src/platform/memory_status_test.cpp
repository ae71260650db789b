/*
 * Feeds small made-up meminfo files to memory_status and checks the bands, the rounding and the
 * refusals, then reads the real file once. The figures sit on the edges of each rule, so a changed
 * comparison or rounding step shows up. The last test does the same for the allowed memory sizes.
 */
#include "platform/memory_status.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/fakes/temp_dir.hpp"

namespace quendari::platform {
namespace {

// Uses one fixed name, and opening the stream truncates, so each call replaces the file of the
// case before. The temporary stream is closed at the end of its statement, so the text is on file
// before the path is returned.
std::filesystem::path write_meminfo(const std::filesystem::path& dir, const std::string& text) {
  auto path = dir / "meminfo";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Puts MemFree between the two wanted fields, so the reader has to go by name and not by position.
std::string meminfo(std::uint64_t total_kb, std::uint64_t available_kb) {
  return "MemTotal:       " + std::to_string(total_kb) + " kB\nMemFree:         1000 kB\nMemAvailable:   " +
         std::to_string(available_kb) + " kB\nBuffers:          500 kB\n";
}

TEST(MemoryStatus, PressureBandsFollowTheShareInUse) {
  fakes::TempDir dir;
  struct Case { std::uint64_t available_kb; const char* pressure; };
  // 1,000,000 kB installed: 21% free is 79% in use, and so on.
  const Case cases[] = {
      {210000, "normal"},   {200001, "normal"},  // 79.9999% still counts as 79
      {200000, "warning"},  {90000, "warning"},  // 80% and 91%
      {80001, "warning"},   {80000, "critical"}, // 92%
      {0, "critical"},      {1000000, "normal"},
  };
  for (const auto& c : cases) {
    // For 80001 kB available, 919999 * 100 / 1000000 gives 91, still a warning; one kB less gives
    // exactly 92.
    auto status = memory_status(write_meminfo(dir.path(), meminfo(1000000, c.available_kb)));
    ASSERT_TRUE(status.has_value()) << c.available_kb;
    EXPECT_EQ(status->pressure, c.pressure) << c.available_kb;
  }
}

TEST(MemoryStatus, MegabytesDropTheFraction) {
  fakes::TempDir dir;
  // 16 GiB minus 1 kB total, 3 MiB + 1023 kB available.
  auto status = memory_status(write_meminfo(dir.path(), meminfo(16 * 1024 * 1024 - 1, 3 * 1024 + 1023)));
  ASSERT_TRUE(status.has_value());
  // 16 GiB is 16384 MiB, so one kB less drops to 16383.
  EXPECT_EQ(status->total_mb, 16u * 1024 - 1);
  // 3 * 1024 + 1023 is 4095 kB, one short of 4 MiB.
  EXPECT_EQ(status->available_mb, 3u);
  // The keys come out in alphabetical order because nlohmann::json keeps objects sorted, not in
  // the order they were set. Nearly all memory is in use, about 99 per cent, hence critical.
  EXPECT_EQ(memory_status_to_value(*status).dump(),
            R"({"available_mb":3,"pressure":"critical","total_mb":16383})");
}

TEST(MemoryStatus, UnreadableOrIncompleteMeminfoIsAnError) {
  fakes::TempDir dir;
  // Each text breaks one step: finding a field, parsing its number or unit, the plausibility
  // check, or the 64 KiB limit, which the last one exceeds by 6 KiB.
  const std::string bad[] = {
      "",
      "MemTotal: 1000 kB\n",                              // no MemAvailable
      "MemTotal: 0 kB\nMemAvailable: 0 kB\n",             // nothing installed
      "MemTotal: 1000 kB\nMemAvailable: 2000 kB\n",       // more free than installed
      "MemTotal: lots\nMemAvailable: 10 kB\n",
      "MemTotal: 1000 MB\nMemAvailable: 10 kB\n",         // unknown unit
      std::string(70 * 1024, 'x'),                        // far too large for meminfo
  };
  for (const auto& text : bad) {
    auto status = memory_status(write_meminfo(dir.path(), text));
    ASSERT_FALSE(status.has_value()) << text.substr(0, 60);
    EXPECT_EQ(status.error(), "无法读取 Linux 实际物理内存");
  }
  // A file that cannot be opened fails too, not just one with bad content.
  EXPECT_FALSE(memory_status(dir.path() / "missing").has_value());
}

// Only relations that hold on any machine are checked, since the real figures vary.
TEST(MemoryStatus, ReadsTheRealMachine) {
  auto status = memory_status();
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_GT(status->total_mb, 0u);
  EXPECT_LE(status->available_mb, status->total_mb);
}

TEST(CheckMemoryMb, AutomaticOrWithinTheRange) {
  // Takes both ends of the range, and below their nearest neighbours outside it, plus the largest
  // 32-bit value.
  for (std::uint32_t good : {0u, 512u, 4096u, 32768u}) EXPECT_TRUE(check_memory_mb(good).has_value()) << good;
  for (std::uint32_t bad : {1u, 511u, 32769u, 4294967295u}) {
    auto result = check_memory_mb(bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error(), "内存须为 0（自动）或 512–32768 MB。");
  }
}

}  // namespace
}  // namespace quendari::platform
