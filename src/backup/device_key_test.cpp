/*
 * Checks the key derivation at three levels. The primitives are compared with published vectors,
 * then a fixed seed and fingerprint are compared with a recorded public key and device id, and
 * finally loading is run against an in-memory store and a real keyring. The store tests share a
 * fixture that installs a new store before the test and removes it afterwards. Its counters show
 * whether a load read or wrote anything.
 */
#include "backup/device_key.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <stdlib.h>

#include <memory>

#include "backup/backup_labels.hpp"
#include "core/base64.hpp"
#include "core/digest_hex.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"
#include "tests/fakes/private_keyring.hpp"

namespace quendari::backup {
namespace {

// Two digits make one byte, so "72" becomes the single byte 0x72. A last unpaired digit is
// dropped, because the loop needs i + 1 to be inside the text.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// A view of the string's own memory; the string must stay alive while the span is used.
std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Consecutive byte values: run(0xf0, 10) is f0 to f9, and run(0xb0, 80) ends exactly at ff.
std::string run(unsigned char from, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>(from + i));
  return out;
}

// Copies without a length check, so the text may hold at most 64 digits; fewer leave the remaining
// bytes as Key32 sets them.
Key32 key32(std::string_view hex) {
  Key32 k;
  auto raw = unhex(hex);
  std::copy(raw.begin(), raw.end(), k.bytes.begin());
  return k;
}

// Verifies with plain OpenSSL calls instead of the code under test. `public_key` must hold the 32
// raw bytes, not base64. The free functions accept null, so a failed creation needs no separate
// path.
bool openssl_verifies(const std::string& public_key, std::string_view message, const std::string& signature) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(public_key.data()), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

TEST(BackupKeys, HkdfMatchesRfc5869Cases) {
  struct Case {
    std::string ikm, salt, info;
    std::string okm_hex;
  };
  // Short inputs, then 80-byte inputs, then an empty salt and info, which takes the branches that
  // leave those parameters out. The second output is 82 bytes long, so it needs three 32-byte
  // SHA-256 blocks.
  const Case cases[] = {
      {std::string(22, '\x0b'), run(0x00, 13), run(0xf0, 10),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {run(0x00, 80), run(0x60, 80), run(0xb0, 80),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f"
       "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {std::string(22, '\x0b'), "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // The expected text fixes how much to derive: 84 hex digits ask for 42 bytes.
    std::string okm(c.okm_hex.size() / 2, '\0');
    ASSERT_TRUE(hkdf_sha256(bytes(c.salt), bytes(c.ikm), bytes(c.info),
                            {reinterpret_cast<unsigned char*>(okm.data()), okm.size()}));
    EXPECT_EQ(hex_text(reinterpret_cast<const unsigned char*>(okm.data()), okm.size()), c.okm_hex);
  }
}

TEST(BackupKeys, Ed25519MatchesRfc8032Tests) {
  struct Case {
    const char *secret, *public_key, *message, *signature;
  };
  // Messages of zero, one and two bytes; the first shows that signing nothing still works.
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
       "24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
       "eeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
       "8dc027beceea1ec40a"},
  };
  for (const auto& c : cases) {
    auto pub = ed25519_public_key(key32(c.secret));
    ASSERT_TRUE(pub.has_value());
    EXPECT_EQ(hex_text(pub->bytes.data(), 32), c.public_key);
    // Ed25519 signatures are deterministic, so the exact bytes can be compared.
    auto signature = ed25519_sign(key32(c.secret), unhex(c.message));
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(hex_text(reinterpret_cast<const unsigned char*>(signature->data()), signature->size()), c.signature);
  }
}

// Labels feed the derivations and hashes: another signing label would give the same seed a
// different key pair and, through it, a different device id.
TEST(BackupKeys, LabelsNeverChange) {
  EXPECT_EQ(kDeviceLabel, "app.tolvaren.backup.device");
  EXPECT_EQ(kIdentityLabel, "tolvaren.id.v1");
  EXPECT_EQ(kSigningLabel, "sign.v1");
  EXPECT_EQ(kAuthenticationLabel, "tolvaren.auth.v1");
  EXPECT_EQ(kRegistrationLabel, "tolvaren.register.v1");
  EXPECT_EQ(kManifestKeyLabel, "manifest.v1");
  EXPECT_EQ(kManifestContextLabel, "tolvaren.manifest.v1");
  EXPECT_EQ(kFileLabel, "file.v1:");
  // The lengths are written out as numbers, so an edit made to both a label and its literal above
  // still fails here when the length moves.
  const std::size_t lengths[] = {kDeviceLabel.size(), kIdentityLabel.size(), kSigningLabel.size(),
                                 kAuthenticationLabel.size(), kRegistrationLabel.size(), kManifestKeyLabel.size(),
                                 kManifestContextLabel.size(), kFileLabel.size()};
  EXPECT_EQ(std::vector<std::size_t>(std::begin(lengths), std::end(lengths)),
            (std::vector<std::size_t>{26, 14, 7, 16, 20, 11, 20, 8}));
}

// Fixed inputs for the tests below: a 64-digit fingerprint and a seed whose bytes count from 00 to
// 1f.
const std::string kGoldenFingerprint = sha256_hex("golden machine");
const char* kGoldenSeed = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(BackupKeys, GoldenSeedGivesItsIdentityAndAVerifiableSignature) {
  auto key = device_key_from_seed(kGoldenFingerprint, key32(kGoldenSeed));
  ASSERT_TRUE(key.has_value());
  auto pub = backup_signing_key(*key);
  ASSERT_TRUE(pub.has_value());
  const std::string pub_text = pub->base64();
  EXPECT_EQ(pub_text.size(), 44u);
  EXPECT_EQ(pub_text, "7I9X6wLzqtJ28hrKMTI21+Z/8grdFh2gj2MAxHSwLIE=");
  // First the recipe is rebuilt with a literal label, then the result is compared with a recorded
  // value, which also catches a change made to both sides of the recipe.
  EXPECT_EQ(key->device_id, sha256_hex("tolvaren.id.v1\n" + kGoldenFingerprint + "\n" + pub_text));
  EXPECT_EQ(key->device_id, "f6394450d2c2ec743654fe10c3895c56b268348920fc8372aacad471dc05df00");

  const std::string message = "tolvaren.auth.v1\nd\nid\nchallenge\n";
  auto signature = sign_backup_message(*key, message);
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(signature->size(), 88u);
  auto raw_pub = base64_decode_canonical(pub_text).value();
  EXPECT_TRUE(openssl_verifies(raw_pub, message, base64_decode_canonical(*signature).value()));
  // One added character must break the signature, which proves that the helper does not accept
  // everything.
  EXPECT_FALSE(openssl_verifies(raw_pub, message + "x", base64_decode_canonical(*signature).value()));
}

// The store is built with the fixture, so it exists when SetUp installs it. The fingerprint is
// fixed, which keeps these tests independent of the machine.
class LoadDeviceKey : public ::testing::Test {
 protected:
  void SetUp() override { state::reset_credentials_for_testing(store_); }
  void TearDown() override { state::reset_credentials_for_testing(nullptr); }
  static Result<std::string> fingerprint() { return kGoldenFingerprint; }
  Result<DeviceKey> load(bool create) { return load_device_key(create, fingerprint); }
  // The prefix is spelled out, so a change to the constant would fail here instead of silently
  // orphaning stored seeds.
  std::string entry() const { return "backup-master-" + kGoldenFingerprint; }
  std::shared_ptr<platform::MemorySecretStore> store_ = std::make_shared<platform::MemorySecretStore>();
};

TEST_F(LoadDeviceKey, TableOverTheStore) {
  struct Row {
    std::optional<std::string> stored;
    bool create;
    std::optional<std::string> error;
  };
  // The golden seed in upper case; enrolment writes lower case, but reading must take both.
  const std::string upper = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
  // Damaged seeds are tried with and without `create`, since the flag must not turn damage into a
  // new seed. Cutting to 63 digits hits the even-length check, cutting to 62 passes it and hits
  // the size check, and "zz" restores the length but fails the digit check.
  const Row rows[] = {
      {std::nullopt, false, kNotEnrolled},
      {upper, false, std::nullopt},
      {upper, true, std::nullopt},
      {upper.substr(0, 63), false, kSeedDamaged},
      {upper.substr(0, 63), true, kSeedDamaged},
      {upper.substr(0, 62), false, kSeedBadLength},
      {upper.substr(0, 62), true, kSeedBadLength},
      {upper.substr(0, 62) + "zz", true, kSeedDamaged},
  };
  for (const auto& row : rows) {
    // A new store for each row starts the write counter at zero; the put below does not count as a
    // write.
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    if (row.stored) store_->put(entry(), *row.stored);
    auto key = load(row.create);
    SCOPED_TRACE(row.stored.value_or("<none>") + (row.create ? " create" : ""));
    if (row.error) {
      ASSERT_FALSE(key.has_value());
      EXPECT_EQ(key.error(), *row.error);
    } else {
      ASSERT_TRUE(key.has_value()) << key.error();
      EXPECT_EQ(key->seed, key32(kGoldenSeed));
      EXPECT_EQ(key->device_id, device_key_from_seed(kGoldenFingerprint, key32(kGoldenSeed))->device_id);
    }
    EXPECT_EQ(store_->stores.load(), 0) << "an existing or missing seed is never written over";
    // The stored text is unchanged to the letter: an upper-case seed is not rewritten in lower
    // case.
    EXPECT_EQ(store_->peek(entry()), row.stored);
  }
}

TEST_F(LoadDeviceKey, EnrolmentCreatesOneLowerCaseSeedAndKeepsIt) {
  auto first = load(true);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto stored = store_->peek(entry());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 64u);
  EXPECT_EQ(stored->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first->fingerprint, kGoldenFingerprint);
  EXPECT_EQ(first->device_id.size(), 64u);

  auto again = load(true);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->device_id, first->device_id);
  // The second load with `create` found the first seed and wrote nothing.
  EXPECT_EQ(store_->stores.load(), 1);
  EXPECT_EQ(load(false)->device_id, first->device_id);
}

// Even with `create` set, a failed read must not be taken for an absent seed. The store's own
// message is replaced by the fixed one.
TEST_F(LoadDeviceKey, UnavailableStoreNeverCreatesASeed) {
  store_->set_failure("The name org.freedesktop.secrets was not provided");
  auto key = load(true);
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), kKeychainUnavailable);
  EXPECT_EQ(store_->stores.load(), 0);
}

TEST_F(LoadDeviceKey, FingerprintFailurePassesThrough) {
  auto key = load_device_key(true, []() -> Result<std::string> { return fail(kNoValidUuid); });
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), kNoValidUuid);
  // The fingerprint names the entry, so without it the store is not even asked.
  EXPECT_EQ(store_->gets.load(), 0);
}

TEST(DeviceKeySecretService, SeedRoundTripsThroughARealKeyring) {
  fakes::PrivateKeyring keyring;
  // Set before the first credential access, so that the store is reached over the private bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
  state::reset_credentials_for_testing(nullptr);
  auto fp = [] { return Result<std::string>(kGoldenFingerprint); };
  auto created = load_device_key(true, fp);
  ASSERT_TRUE(created.has_value()) << created.error();

  // A separate tool finds the entry by its attributes, which checks the service and user names as
  // well as the stored hex text.
  auto seen = keyring.secret_tool(
      {"lookup", "service", "app.tolvaren.launcher", "username", "backup-master-" + kGoldenFingerprint});
  EXPECT_EQ(seen.exit_code, 0) << seen.err;
  EXPECT_EQ(seen.out, hex_text(created->seed.data(), 32));

  // Resets again between write and read, and loads without `create`, so success requires a stored
  // seed.
  state::reset_credentials_for_testing(nullptr);
  auto read = load_device_key(false, fp);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->device_id, created->device_id);
  state::reset_credentials_for_testing(nullptr);
}

}  // namespace
}  // namespace quendari::backup
