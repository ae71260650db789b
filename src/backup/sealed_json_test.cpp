/*
 * Tests the sealed text format from both ends: the exact manifest JSON, round trips, and the
 * refusals for wrong bindings, changed characters, bad sizes and malformed records. Fixed keys and
 * a sample manifest feed the cases, while the nonce stays random, so sealed texts are compared by
 * what they open to and not by their bytes. Odd plaintexts go through seal_bytes, which gets them
 * past authentication and as far as the JSON checks.
 */
#include "backup/sealed_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/digest_hex.hpp"

namespace quendari::backup {
namespace {

// The id depends on the whole name but the seed only on its length. "sealing machine" and "another
// machine" both have 15 characters, so their keys are made from the same seed and different ids.
DeviceKey test_key(std::string_view name = "sealing machine") {
  Key32 seed;
  for (std::size_t i = 0; i < seed.size(); ++i) seed.bytes[i] = static_cast<unsigned char>(i * 7 + name.size());
  return device_key_from_seed(sha256_hex(name), seed).value();
}

const std::string kSnapshot = "5b1f7c1e-8c1d-4b7e-9a51-0c3f3e0d2a11";

// The quotes and the Chinese text are there to exercise JSON escaping: quotes must be escaped,
// while non-ASCII characters stay as plain UTF-8.
Manifest sample_manifest() {
  Manifest m;
  m.world = "新的世界";
  m.instance = "生存 1.20 \"测试\"";
  m.created = 1700000000;
  m.files = {{"level.dat", 1234, std::string(64, 'a'), std::string(64, 'b'), 1400},
             {"region/r.0.0.mca", 4096, std::string(64, 'c'), std::string(64, 'd'), 3000}};
  m.skipped = 2;
  return m;
}

// Pins member order, spacing and escaping, so a change to the writer's output shows up here even
// if the reader would still accept it.
TEST(SealedJson, ManifestJsonIsByteExact) {
  Manifest m = sample_manifest();
  EXPECT_EQ(manifest_json(m),
            R"({"version":1,"world":"新的世界","instance":"生存 1.20 \"测试\"","created":1700000000,"files":[)"
            R"({"path":"level.dat","size":1234,"sha256":")" + std::string(64, 'a') + R"(","object":")" +
                std::string(64, 'b') + R"(","encrypted_size":1400},)"
            R"({"path":"region/r.0.0.mca","size":4096,"sha256":")" + std::string(64, 'c') + R"(","object":")" +
                std::string(64, 'd') + R"(","encrypted_size":3000}],"skipped":2})");
  m.files.clear();
  EXPECT_EQ(manifest_json(m),
            R"({"version":1,"world":"新的世界","instance":"生存 1.20 \"测试\"","created":1700000000,"files":[],"skipped":2})");
}

// Equal input must give different texts because each seal draws a fresh nonce. A manifest without
// files has to survive the round trip too.
TEST(SealedJson, TwoSealsDifferAndBothOpen) {
  const auto key = test_key();
  auto a = seal_manifest(key, kSnapshot, sample_manifest());
  auto b = seal_manifest(key, kSnapshot, sample_manifest());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(read_manifest(key, kSnapshot, *a).value(), sample_manifest());
  EXPECT_EQ(read_manifest(key, kSnapshot, *b).value(), sample_manifest());

  Manifest empty = sample_manifest();
  empty.files.clear();
  EXPECT_EQ(read_manifest(key, kSnapshot, seal_manifest(key, kSnapshot, empty).value()).value(), empty);
}

TEST(SealedJson, BoundToDeviceSnapshotAndRole) {
  const auto key = test_key();
  const auto manifest = seal_manifest(key, kSnapshot, sample_manifest()).value();
  const nlohmann::json preview = {{"world", "w"}, {"instance", "i"}, {"file_count", 2}, {"skipped", 0}};
  const auto sealed_preview = seal_json(key, kSnapshot + ":preview", preview).value();
  EXPECT_EQ(open_sealed_json(key, kSnapshot + ":preview", sealed_preview).value(), preview);

  struct Case {
    DeviceKey key;
    std::string context, sealed;
  };
  // One wrong binding per case: another snapshot, a preview presented as the manifest, and another
  // device. Each text is otherwise intact, so the refusal can only come from authentication.
  const Case cases[] = {
      {key, "other-snapshot", manifest},
      {key, kSnapshot, sealed_preview},
      {test_key("another machine"), kSnapshot, manifest},
  };
  for (const auto& c : cases) {
    auto opened = open_sealed_json(c.key, c.context, c.sealed);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), kSealedNotOpened);
  }
}

TEST(SealedJson, EveryOneCharacterChangeIsRefused) {
  const auto key = test_key();
  const auto sealed = seal_json(key, kSnapshot, nlohmann::json::object({{"a", 1}})).value();
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    // Moves to the next of the 65 characters, with '=' wrapping round to 'A', so the replacement
    // always differs from the original.
    changed[i] = alphabet[(alphabet.find(sealed[i]) + 1) % alphabet.size()];
    auto opened = open_sealed_json(key, kSnapshot, changed);
    ASSERT_FALSE(opened.has_value()) << i;
    // Either error is right: '/' turned into '=' in the middle breaks the base64, while 'A' turned
    // into 'B' can still decode and then fails authentication.
    EXPECT_TRUE(opened.error() == kSealedNotOpened || opened.error() == kSealedEncoding) << i << opened.error();
  }
}

TEST(SealedJson, DecodedSizeLimits) {
  const auto key = test_key();
  const auto empty_object = seal_json(key, kSnapshot, nlohmann::json::object()).value();
  // Two bytes of "{}" plus 28 of nonce and tag.
  EXPECT_EQ(base64_decode_canonical(empty_object)->size(), 30u);
  EXPECT_EQ(open_sealed_json(key, kSnapshot, empty_object).value(), nlohmann::json::object());

  // 27 bytes is one below the minimum. The empty text is valid base64 for zero bytes, so it fails
  // on size and not on encoding.
  EXPECT_EQ(open_sealed_json(key, kSnapshot, base64_encode(std::string(27, 'x'))).error(), kSealedSize);
  EXPECT_EQ(open_sealed_json(key, kSnapshot, "").error(), kSealedSize);
  EXPECT_EQ(open_sealed_json(key, kSnapshot, "not base64!").error(), kSealedEncoding);

  // 12,000,000 decoded bytes: a JSON string filling the rest.
  const std::size_t fits = kSealedMaxBytes - 28;
  // fits is 11,999,972; the two quotes leave 11,999,970 letters. One letter more gives 12,000,001
  // decoded bytes, which seal_bytes still seals but opening refuses.
  const std::string big = "\"" + std::string(fits - 2, 'x') + "\"";
  auto opened = open_sealed_json(key, kSnapshot, seal_bytes(key, kSnapshot, big).value());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->get<std::string>().size(), fits - 2);
  const std::string over = "\"" + std::string(fits - 1, 'x') + "\"";
  EXPECT_EQ(open_sealed_json(key, kSnapshot, seal_bytes(key, kSnapshot, over).value()).error(), kSealedSize);
}

TEST(SealedJson, ManifestReaderTakesOnlyWellFormedRecords) {
  const auto key = test_key();
  // Seals the text as it stands, so a refusal comes from the parser or the manifest reader and not
  // from the cipher.
  auto read = [&](const std::string& text) { return read_manifest(key, kSnapshot, seal_bytes(key, kSnapshot, text).value()); };
  const std::string hash(64, 'a');
  auto with_size = [&](const std::string& size) {
    return R"({"version":1,"world":"w","instance":"i","created":5,"skipped":0,"files":[{"path":"a.dat","size":)" +
           size + R"(,"sha256":")" + hash + R"(","object":")" + hash + R"(","encrypted_size":9}]})";
  };
  EXPECT_EQ(read(with_size("3"))->files.at(0).size, 3u);
  // Sizes must be unsigned integers. 1e3 is refused although it equals 1000, because JSON parsing
  // makes it a floating-point number, and the last value is 2^64, one more than 64 bits hold.
  for (const char* bad : {"-1", "1.5", "1e3", "\"3\"", "null", "18446744073709551616"}) {
    EXPECT_EQ(read(with_size(bad)).error(), kManifestFormatInvalid) << bad;
  }
  // Other order and extra members read the same.
  auto reordered = read(R"({"extra":[1],"skipped":4,"files":[],"created":9,"instance":"i","world":"w","version":1})");
  ASSERT_TRUE(reordered.has_value()) << reordered.error();
  EXPECT_EQ(reordered->skipped, 4u);
  EXPECT_EQ(read(R"({"version":4294967296,"world":"w","instance":"i","created":5,"skipped":0,"files":[]})").error(),
            kManifestFormatInvalid);
  // A missing skipped count is an error and does not default to zero.
  EXPECT_EQ(read(R"({"version":1,"world":"w","instance":"i","created":5,"files":[]})").error(), kManifestFormatInvalid);
  // Text after a complete value is refused, and so is a top level that is not an object.
  EXPECT_EQ(read("{} x").error(), kManifestFormatInvalid);
  EXPECT_EQ(read("[]").error(), kManifestFormatInvalid);
}

}  // namespace
}  // namespace quendari::backup
