// Our NBT reader and writer against an independent implementation (the npm
// package prismarine-nbt, run with node): it writes generated documents that we
// must read to the same tree and write back to the same bytes, and it must
// read what our writer writes to the same values.
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/nbt_reader.hpp"
#include "formats/nbt_writer.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::formats {
namespace {

using nlohmann::json;

std::filesystem::path peer_script() {
  return fakes::source_dir() / "tests" / "peers" / "nbt_peer.js";
}

// A failed run is recorded without stopping the test, since a function returning a value cannot
// use ASSERT. The empty array it answers then fails the size checks of callers that make them.
json run_peer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"node", peer_script().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = quendari::fakes::run_child(argv, quendari::fakes::current_environment());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.exit_code == 0 ? json::parse(result.out) : json::array();
}

// Lowercase, two digits per byte in stored order, so floats are compared bit for bit and neither a
// NaN nor a negative zero is blurred by number formatting.
std::string hex(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// The same canonical form the peer script prints.
json canon(const NbtValue& value) {
  // Each node carries its tag, so values that print alike but differ in kind, such as a Byte 1 and
  // an Int 1, do not compare equal.
  json node{{"t", value.tag()}};
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Written as text because a JavaScript number is exact only up to 2^53, which a 64-bit
        // value can exceed.
        if constexpr (std::is_same_v<T, std::int64_t>) node["v"] = std::to_string(v);
        else if constexpr (std::is_same_v<T, NbtFloat> || std::is_same_v<T, NbtDouble>) node["v"] = hex(v.bytes.data(), v.bytes.size());
        else if constexpr (std::is_same_v<T, NbtByteArray> || std::is_same_v<T, NbtIntArray>) node["v"] = v.items;
        else if constexpr (std::is_same_v<T, NbtLongArray>) {
          // Set explicitly, because an untouched node would be null and an empty array must
          // compare as [].
          node["v"] = json::array();
          for (auto item : v.items) node["v"].push_back(std::to_string(item));
        } else if constexpr (std::is_same_v<T, NbtList>) {
          // The element kind is part of the form, so two empty lists of different kinds stay
          // distinct.
          node["e"] = v.element_tag;
          node["v"] = json::array();
          for (const auto& item : v.items) node["v"].push_back(canon(item));
        } else if constexpr (std::is_same_v<T, NbtCompound>) {
          node["v"] = json::array();
          // Pairs in an array, not a JSON object: an object would sort the names and merge
          // duplicates, hiding a change of order.
          for (const auto& entry : v.entries) node["v"].push_back(json::array({entry.name, canon(entry.value)}));
        } else {
          node["v"] = v;
        }
      },
      value.data);
  return node;
}

// A file that cannot be opened yields an empty string, which read_nbt_root then refuses as
// incomplete.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NbtPeer, OurReaderAndWriterAgreeWithThePeersDocuments) {
  fakes::TempDir dir;
  constexpr int kDocuments = 150;
  auto expected = run_peer({"generate", "7", std::to_string(kDocuments), dir.path().string()});
  // Must hold before the loop, which indexes `expected` up to this count.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kDocuments));
  for (int i = 0; i < kDocuments; ++i) {
    const auto bytes = read_file(dir / fmt::format("doc-{}.nbt", i));
    auto root = read_nbt_root(bytes, kNbtSaveLengthCap);
    ASSERT_TRUE(root) << i << ": " << root.error();
    EXPECT_EQ(root->name, expected[i]["name"].get<std::string>()) << i;
    EXPECT_EQ(canon(root->value), expected[i]["root"]) << i;
    std::string again;
    ASSERT_TRUE(write_nbt_document(again, root->name, root->value));
    // Stricter than comparing trees: entry order, list element kinds and the encoding of names
    // must all survive the round trip.
    EXPECT_EQ(again, bytes) << "document " << i << " did not write back byte for byte";
  }
}

TEST(NbtPeer, ThePeerReadsWhatOurWriterWrites) {
  // Built by code: lists take their element kind from the constructor.
  NbtList positions(NbtKind::Double);
  // Floating-point values are held as raw bytes, high byte first; these eight are 100.0 in IEEE
  // 754.
  positions.items.push_back(NbtDouble{{0x40, 0x59, 0, 0, 0, 0, 0, 0}});
  NbtList inner(NbtKind::Int);
  inner.items.push_back(std::int32_t{-7});
  NbtList nested(NbtKind::List);
  nested.items.push_back(inner);
  // An empty list has no element to show its kind, so this checks that the declared String kind is
  // written anyway.
  nested.items.push_back(NbtList(NbtKind::String));
  NbtCompound item;
  item.entries.push_back({"物品", NbtValue(std::string("钻石剑"))});
  item.entries.push_back({"Count", NbtValue(std::int8_t{-1})});
  NbtList items(NbtKind::Compound);
  items.items.push_back(item);
  NbtCompound root;
  root.entries.push_back({"Pos", positions});
  root.entries.push_back({"nested", nested});
  root.entries.push_back({"Inventory", items});
  // Far beyond 2^53, so a peer that passed it through an ordinary JavaScript number could lose
  // digits.
  root.entries.push_back({"Seed", NbtValue(std::int64_t{-9'000'000'000'000'000'000})});
  // This array and the two after it include the extremes of their element types, where a slip in
  // sign or byte order would show.
  root.entries.push_back({"Heights", NbtLongArray{{1, -2, INT64_MIN}}});
  root.entries.push_back({"Biomes", NbtIntArray{{INT32_MIN, 0, INT32_MAX}}});
  root.entries.push_back({"Blocks", NbtByteArray{{-128, 0, 127}}});
  root.entries.push_back({"Health", NbtFloat{{0x41, 0xA0, 0, 0}}});
  root.entries.push_back({"Tick", NbtValue(std::int16_t{-300})});

  fakes::TempDir dir;
  std::vector<std::string> files;
  std::vector<json> ours;
  // ASSERT leaves only this lambda, not the test. It comes before both push_back calls, so a
  // failed write adds to neither list and `files` and `ours` keep matching indexes.
  auto write = [&](const std::string& name, const NbtValue& value) {
    std::string bytes;
    ASSERT_TRUE(write_nbt_document(bytes, name, value));
    // The number is the count before this push, so the files are named ours-0, ours-1 and so on,
    // apart from the peer's doc- files in the same directory.
    files.push_back((dir / fmt::format("ours-{}.nbt", files.size())).string());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // peer reads it.
    std::ofstream(files.back(), std::ios::binary) << bytes;
    ours.push_back(json{{"name", name}, {"root", canon(value)}});
  };
  write("Data", NbtValue(root));
  // And every document the peer generated, read by us and written again.
  auto generated = run_peer({"generate", "11", "40", dir.path().string()});
  for (int i = 0; i < 40; ++i) {
    auto doc = read_nbt_root(read_file(dir / fmt::format("doc-{}.nbt", i)), kNbtSaveLengthCap);
    ASSERT_TRUE(doc);
    write(doc->name, doc->value);
  }
  std::vector<std::string> args = {"read"};
  args.insert(args.end(), files.begin(), files.end());
  auto theirs = run_peer(args);
  // One document built above plus 40 generated ones makes 41 when every write succeeded; the peer
  // must answer one result per file, in argument order.
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i], ours[i]) << i;
}

}  // namespace
}  // namespace quendari::formats
