/*
 * Checks the writer from both sides: values it must refuse, with the output string left as it was,
 * and one document compared with bytes spelled out by hand. That document is then read back, so
 * reader and writer are also held to each other.
 */
#include "formats/nbt_writer.hpp"

#include <gtest/gtest.h>

#include "formats/nbt_reader.hpp"

namespace quendari::formats {
namespace {

NbtValue compound_with(std::string name, NbtValue value) {
  NbtCompound c;
  c.entries.push_back(NbtEntry{std::move(name), std::move(value)});
  return NbtValue(std::move(c));
}

// Each case fails after some bytes are already out, such as the tag and name before the oversized
// string, so "keep" surviving proves the rollback.
TEST(NbtWriter, RefusesWhatTheFormatCannotHoldAndAppendsNothing) {
  NbtList mixed(NbtKind::Int);
  mixed.items.push_back(std::int32_t{1});
  mixed.items.push_back(std::int16_t{2});
  const std::vector<std::pair<NbtValue, const char*>> cases = {
      {compound_with("ok", NbtValue(std::string(65'536, 'a'))), kNbtTextTooLong},
      {compound_with(std::string(65'536, 'n'), NbtValue(std::int8_t{1})), kNbtTextTooLong},
      {compound_with("l", NbtValue(mixed)), kNbtMixedList},
  };
  for (const auto& [value, message] : cases) {
    std::string out = "keep";
    auto status = write_nbt_value(out, value);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), message);
    EXPECT_EQ(out, "keep");
    status = write_nbt_document(out, "root", value);
    ASSERT_FALSE(status);
    EXPECT_EQ(out, "keep");
  }
  std::string out;
  // One byte less than the refused string, the longest that fits.
  EXPECT_TRUE(write_nbt_value(out, compound_with("ok", NbtValue(std::string(65'535, 'a')))));
  EXPECT_FALSE(write_nbt_document(out, std::string(65'536, 'r'), NbtValue()));
  EXPECT_FALSE(write_nbt_document(out, "r", NbtValue(std::int32_t{1})));
}

TEST(NbtWriter, WritesEveryKindBigEndian) {
  NbtCompound c;
  c.entries.push_back(NbtEntry{"s", NbtValue(std::int16_t{0x0102})});
  c.entries.push_back(NbtEntry{"i", NbtValue(NbtIntArray{{-2}})});
  NbtList empty(NbtKind::Long);
  c.entries.push_back(NbtEntry{"l", NbtValue(empty)});
  std::string out;
  ASSERT_TRUE(write_nbt_document(out, "R", NbtValue(c)));
  // The length is given, entry by entry, because the literal contains zero bytes that would
  // otherwise end the string early.
  const std::string expected("\x0A\x00\x01R"
                             "\x02\x00\x01s\x01\x02"
                             "\x0B\x00\x01i\x00\x00\x00\x01\xFF\xFF\xFF\xFE"
                             "\x09\x00\x01l\x04\x00\x00\x00\x00"
                             "\x00",
                             4 + 6 + 12 + 9 + 1);
  EXPECT_EQ(out, expected);
  auto back = read_nbt_root(out, kNbtSaveLengthCap);
  ASSERT_TRUE(back);
  // Equality includes the empty list's element tag.
  EXPECT_EQ(back->value, NbtValue(c));
}

}  // namespace
}  // namespace quendari::formats
