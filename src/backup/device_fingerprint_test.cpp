/*
 * Checks which UUID texts are accepted, exactly what text is hashed, and a real read on the
 * machine running the tests.
 */
#include "backup/device_fingerprint.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fmt/format.h>

namespace quendari::backup {
namespace {

// Hashes through OpenSSL directly, so the expected values do not come from the project's own
// digest helper.
std::string sha256_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

TEST(DeviceFingerprint, HashesLabelUuidAndSerialAsRead) {
  // The blanks and newlines around both values must vanish before hashing, while the UUID keeps
  // its upper case.
  auto fp = fingerprint_from_identity({"  4C4C4544-0042-3510-8052-B4C04F4E3332\n", " SERIAL-1 \n"});
  ASSERT_TRUE(fp.has_value()) << fp.error();
  EXPECT_EQ(*fp, sha256_hex("app.tolvaren.backup.device\n4C4C4544-0042-3510-8052-B4C04F4E3332\nSERIAL-1"));
  EXPECT_EQ(fp->size(), 64u);
  // The UUID text is hashed as read: another spelling is another device.
  auto lower = fingerprint_from_identity({"4c4c4544-0042-3510-8052-b4c04f4e3332", "SERIAL-1"});
  ASSERT_TRUE(lower.has_value());
  EXPECT_NE(*lower, *fp);
}

TEST(DeviceFingerprint, AcceptsTheFourUuidFormsAndAnEmptySerial) {
  // One UUID in four spellings. Each is hashed with its hyphens, braces or prefix, so the four
  // fingerprints differ; with no serial the hashed text ends in LF.
  for (const char* uuid : {"3d1219c7c4c5404aaa1f6d2a48adfda4", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4",
                           "{3d1219c7-c4c5-404a-aa1f-6d2a48adfda4}", "urn:uuid:3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"}) {
    auto fp = fingerprint_from_identity({uuid, ""});
    ASSERT_TRUE(fp.has_value()) << uuid;
    EXPECT_EQ(*fp, sha256_hex(std::string("app.tolvaren.backup.device\n") + uuid + "\n"));
  }
}

TEST(DeviceFingerprint, RefusesMissingOrPlaceholderUuids) {
  // The entries fail at different points: the fifth has the right 36 characters but no hyphen at
  // index 8, the one starting with "g" is 33 long and fails on length, and the braced zeros fail
  // on form before the all-zero check.
  for (const char* uuid : {"", "   \n", "not-a-uuid", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda",
                           "3d1219c7c4c5-404a-aa1f-6d2a48adfda4x", "g d1219c7c4c5404aaa1f6d2a48adfda4",
                           "00000000-0000-0000-0000-000000000000", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
                           "ffffffff-ffff-ffff-ffff-ffffffffffff", "{00000000000000000000000000000000}"}) {
    auto fp = fingerprint_from_identity({uuid, "serial"});
    ASSERT_FALSE(fp.has_value()) << uuid;
    EXPECT_EQ(fp.error(), "设备没有有效 SMBIOS UUID，不能建立设备绑定") << uuid;
  }
}

TEST(DeviceFingerprint, ThisMachineAnswersAFingerprintOrAKnownTextInTime) {
  auto started = std::chrono::steady_clock::now();
  auto fp = device_fingerprint(std::chrono::milliseconds(2000));
  // Allows 500 ms beyond the limit for overhead around the read.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  // Either outcome passes, as a test machine may have no readable or valid UUID.
  if (fp) {
    EXPECT_EQ(fp->size(), 64u);
    EXPECT_EQ(fp->find_first_not_of("0123456789abcdef"), std::string::npos) << *fp;
    EXPECT_EQ(*device_fingerprint(), *fp) << "the same machine gives the same fingerprint";
  } else {
    EXPECT_TRUE(fp.error() == kIdentityUnreadable || fp.error() == kNoValidUuid) << fp.error();
  }
}

}  // namespace
}  // namespace quendari::backup
