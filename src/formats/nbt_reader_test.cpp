/*
 * Feeds hand-built byte strings to read_nbt_root and checks either the message of the refusal or
 * the tree that comes out. Documents that should be accepted mostly go through read_round_trip,
 * which also writes the tree back and compares bytes, so a detail lost in reading shows up without
 * a check of its own. The builders below let a length field disagree with the data behind it. The
 * last two tests leave the reader out and exercise lookups, filtering and copying on values made
 * in memory.
 */
#include "formats/nbt_reader.hpp"

#include <gtest/gtest.h>

#include "formats/nbt_writer.hpp"
#include "tests/fakes/nbt_builder.hpp"

namespace quendari::formats {
namespace {

using fakes::NbtBytes;

// Reads a document and, when accepted, checks it writes back byte for byte.
Result<NbtRoot> read_round_trip(const std::string& bytes, std::size_t cap = kNbtSaveLengthCap) {
  auto root = read_nbt_root(bytes, cap);
  // A refusal goes back unreported, so the caller has to assert on the result.
  if (root) {
    std::string again;
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(write_nbt_document(again, root->name, root->value));
    EXPECT_EQ(again, bytes);
  }
  return root;
}

// A root holding one list or array entry of the given length field.
std::string array_doc(std::uint8_t tag, std::int32_t length, std::size_t element_size, std::size_t present) {
  // The length field and the data are set independently: array_doc(12, 16'000'000, 8, 1) promises
  // 16,000,000 longs and supplies 8 bytes.
  NbtBytes b;
  b.root().entry(tag, "a");
  // A list stores its element tag before the length. Tag 1 makes each element one byte, so callers
  // pass an element_size of 1 with tag 9.
  if (tag == 9) b.u8(1);
  b.i32(length);
  b.raw(std::string(present * element_size, '\x01'));
  b.end();
  return b.str();
}

struct RefusalCase {
  const char* what;
  std::string bytes;
  std::size_t cap;
  const char* message;
};

// Each row should have only one reason to fail. The over-cap rows supply all 1001 elements, so
// missing bytes cannot be the cause, while the forged rows set the cap equal to the promised
// length, so only the missing bytes can be. The 20,000,000 row carries no data at all and still
// expects the length message, which pins the cap check ahead of the byte check.
TEST(NbtReader, RefusesDamagedDocumentsWithTheirMessage) {
  const std::size_t cap = 1000;
  std::vector<RefusalCase> cases = {
      {"empty input", "", cap, kNbtIncomplete},
      {"string root", NbtBytes().u8(8).text("x").text("y").str(), cap, kNbtNoRootCompound},
      {"trailing byte", NbtBytes().root().end().u8(0).str(), cap, kNbtTrailingBytes},
      {"root name cut", NbtBytes().u8(10).u8(0).str(), cap, kNbtIncomplete},
      {"no end tag", NbtBytes().root().str(), cap, kNbtIncomplete},
      {"int cut short", NbtBytes().root().entry(3, "i").u8(0).u8(0).str(), cap, kNbtIncomplete},
      {"string cut short", NbtBytes().root().entry(8, "s").i16(5).raw("abc").str(), cap, kNbtIncomplete},
      {"list of tag 0 with one element", NbtBytes().root().entry(9, "l").u8(0).i32(1).end().end().str(), cap,
       kNbtUnsupportedTag},
      {"entry of tag 13", NbtBytes().root().entry(13, "x").end().str(), cap, kNbtUnsupportedTag},
      {"list of tag 13 with one element", NbtBytes().root().entry(9, "l").u8(13).i32(1).u8(0).end().str(), cap,
       kNbtUnsupportedTag},
      {"byte array over cap", array_doc(7, 1001, 1, 1001), cap, kNbtListTooLarge},
      {"list over cap", array_doc(9, 1001, 1, 1001), cap, kNbtListTooLarge},
      {"int array over cap", array_doc(11, 1001, 4, 1001), cap, kNbtListTooLarge},
      {"long array over cap", array_doc(12, 1001, 8, 1001), cap, kNbtListTooLarge},
      {"negative length", array_doc(11, -1, 4, 0), cap, kNbtListTooLarge},
      {"negative list length", array_doc(9, -1, 1, 0), cap, kNbtListTooLarge},
      {"forged 16,000,000 with 8 bytes", array_doc(12, 16'000'000, 8, 1), 16'000'000, kNbtIncomplete},
      {"forged byte array", array_doc(7, 16'000'000, 1, 8), 16'000'000, kNbtIncomplete},
      {"forged list", array_doc(9, 16'000'000, 1, 8), 16'000'000, kNbtIncomplete},
      {"cap 20,000,000 acts as 16,000,000", array_doc(7, 16'000'001, 1, 0), 20'000'000, kNbtListTooLarge},
  };
  for (const auto& c : cases) {
    auto root = read_nbt_root(c.bytes, c.cap);
    // Fatal, since the next line reads the error; a wrongly accepted document therefore ends the
    // whole table at that row.
    ASSERT_FALSE(root) << c.what;
    EXPECT_EQ(root.error(), c.message) << c.what;
  }
}

TEST(NbtReader, LengthEqualToTheCapIsRead) {
  const std::size_t cap = 1000;
  for (std::uint8_t tag : {7, 9, 11, 12}) {
    // Bytes per element: 4 for ints, 8 for longs, and 1 for byte arrays and for the byte list
    // array_doc builds. Tag 12 thus needs 1000 * 8 = 8000 bytes present.
    const std::size_t width = tag == 11 ? 4 : tag == 12 ? 8 : 1;
    auto root = read_round_trip(array_doc(tag, 1000, width, 1000), cap);
    ASSERT_TRUE(root) << int(tag) << root.error();
  }
  // 16,000,000 itself is accepted under a 20,000,000 cap.
  ASSERT_TRUE(read_nbt_root(array_doc(7, 16'000'000, 1, 16'000'000), 20'000'000));
}

TEST(NbtReader, ForgedLengthFailsWithoutTouchingTheCount) {
  // 16,000,000 longs promised, 8 bytes present: refused before any element is
  // stored, so the time spent does not depend on the forged count.
  const auto doc = array_doc(12, 16'000'000, 8, 1);
  // The promised length equals the cap, so it passes the length check and the missing bytes must
  // end the read. Nothing is timed here: work proportional to the forged count would show as a
  // very slow test, repeated 1000 times.
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(read_nbt_root(doc, kNbtMaxLengthCap));
}

// An element tag with no kind behind it, such as 13, is accepted as long as the list is empty, and
// must be kept for the write back to match. The refusal table covers the same tags with one
// element.
TEST(NbtReader, EmptyListKeepsElementTagZero) {
  auto bytes = NbtBytes().root("r").entry(9, "l").u8(0).i32(0).entry(9, "m").u8(13).i32(0).end().str();
  auto root = read_round_trip(bytes);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(nbt_get(root->value, "l")->get_if<NbtList>()->element_tag, 0);
  EXPECT_EQ(nbt_get(root->value, "m")->get_if<NbtList>()->element_tag, 13);
}

// The root has depth 0, so the innermost compound sits at depth levels_below_root.
std::string nested_compounds(int levels_below_root) {
  NbtBytes b;
  b.root();
  for (int i = 0; i < levels_below_root; ++i) b.entry(10, "c");
  // One end tag more than the entries opened above, for the root itself: 64 levels need 65.
  for (int i = 0; i <= levels_below_root; ++i) b.end();
  return b.str();
}

TEST(NbtReader, DepthSixtyFourIsTheDeepest) {
  ASSERT_TRUE(read_round_trip(nested_compounds(64)));
  auto deeper = read_nbt_root(nested_compounds(65), kNbtSaveLengthCap);
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error(), kNbtTooDeep);
}

std::string byte_list_with_values(std::size_t values_in_document) {
  // The root and the list are two values; the rest are list elements.
  NbtBytes b;
  // Needs a count of at least 2, as the unsigned subtraction would wrap below that. For 1,000,000
  // values the list holds 999,998 elements.
  b.root().entry(9, "l").u8(1).i32(static_cast<std::int32_t>(values_in_document - 2));
  b.raw(std::string(values_in_document - 2, '\x07'));
  b.end();
  return b.str();
}

// The refused document has 999,999 list elements, still under the length cap of 1,000,000, so it
// is the value count and not the list length that stops it.
TEST(NbtReader, NodeCountIsBoundedAtOneMillion) {
  ASSERT_TRUE(read_round_trip(byte_list_with_values(1'000'000)));
  auto more = read_nbt_root(byte_list_with_values(1'000'001), kNbtSaveLengthCap);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), kNbtTooDeep);
  // A long array of a million entries is one value.
  auto longs = read_round_trip(array_doc(12, 1'000'000, 8, 1'000'000));
  ASSERT_TRUE(longs);
}

// Covers data that a decode and encode could alter: NaN payload bits, text that is not UTF-8, and
// a repeated name.
TEST(NbtReader, KeepsFloatBitsInvalidTextAndDuplicates) {
  const std::string nan_bits("\x7F\xC1\x23\x45", 4);
  const std::string double_bits("\xFF\xF8\x00\x00\x00\x00\x00\x01", 8);
  auto bytes = NbtBytes()
                   .root("Level")
                   .entry(5, "f").raw(nan_bits)
                   .entry(6, "d").raw(double_bits)
                   .entry(8, "bad").text("\xC0\x80\xFF")
                   .entry(1, "dup").u8(0xFF)
                   .entry(1, "dup").u8(2)
                   .entry(4, "long").i64(-1)
                   .entry(8, "名字").text("中文")
                   .end()
                   .str();
  auto root = read_round_trip(bytes);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->name, "Level");
  const auto& v = root->value;
  // Compared as bytes because a NaN is unequal even to itself.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nbt_get(v, "f")->get_if<NbtFloat>()->bytes.data()), 4),
            nan_bits);
  EXPECT_EQ(nbt_get(v, "bad")->get_if<std::string>()->size(), 3u);
  EXPECT_EQ(nbt_as_string(nbt_get(v, "bad")), std::nullopt);
  EXPECT_EQ(nbt_as_string(nbt_get(v, "名字")), "中文");
  // Seven entries, since both "dup" entries stay in the compound even though lookup reaches only
  // the first.
  EXPECT_EQ(v.get_if<NbtCompound>()->entries.size(), 7u);
  EXPECT_EQ(nbt_as_int(nbt_get(v, "dup")), -1);  // the first of the two, sign-extended
  // The stored -1 would fit an int; the kind decides, not the value.
  EXPECT_EQ(nbt_as_int(nbt_get(v, "long")), std::nullopt);
  EXPECT_EQ(nbt_as_int(nbt_get(v, "missing")), std::nullopt);
  EXPECT_EQ(nbt_as_string(nbt_get(v, "long")), std::nullopt);
}

TEST(NbtAccessors, ListIsNotSearchedAndPositionKeysAreDropped) {
  NbtList list(NbtKind::Int);
  list.items.push_back(std::int32_t{1});
  EXPECT_EQ(nbt_get(NbtValue(list), "0"), nullptr);
  EXPECT_EQ(nbt_as_int(nullptr), std::nullopt);
  // The temporary unique_ptr lives until the end of the full expression, so the raw pointer is
  // valid during the call.
  EXPECT_EQ(nbt_as_int(std::make_unique<NbtValue>(std::int16_t{-300}).get()), -300);

  std::vector<NbtEntry> entries;
  // Matching is exact in case: "Id" and "Pos" go, while "ID" and "pos" stay, and the survivors
  // keep their order.
  for (const char* name : {"x", "Items", "y", "z", "id", "Id", "ID", "Pos", "pos", "CustomName"}) {
    entries.push_back(NbtEntry{name, NbtValue(std::string("v"))});
  }
  auto kept = nbt_entries_without_position(entries);
  std::vector<std::string> names;
  for (const auto& e : kept) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Items", "ID", "pos", "CustomName"}));
}

// Changes a compound nested inside the copied list, so storage shared at a lower level would show
// in the original.
TEST(NbtValueCopy, DeepCopyIsIndependent) {
  NbtCompound inner;
  inner.entries.push_back(NbtEntry{"n", NbtValue(std::int32_t{1})});
  NbtList list(NbtKind::Compound);
  list.items.push_back(NbtValue(inner));
  NbtValue original(list);
  NbtValue copy = deep_copy(original);
  *nbt_get(copy.get_if<NbtList>()->items[0], "n") = NbtValue(std::int32_t{2});
  EXPECT_EQ(nbt_as_int(nbt_get(original.get_if<NbtList>()->items[0], "n")), 1);
  EXPECT_EQ(nbt_as_int(nbt_get(copy.get_if<NbtList>()->items[0], "n")), 2);
}

}  // namespace
}  // namespace quendari::formats
