/*
 * Checks package verification from two sides: a fixture runs the minisign program to make keys and
 * signatures, and the plain tests use the signer from the fakes to build bad ones. The fixture
 * first writes the package and a new key pair to a temporary folder, and signing then works on
 * those files. Keys and signatures reach the verifier as base64 of whole files. The package text
 * and version 0.7.0 stay the same throughout, so a refusal comes from what a case alters.
 */
#include "platform/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/minisign_signer.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::platform::updater {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;

constexpr const char* kPackage = "the bytes of an update package\n";

// The program name goes in front as argv[0], so callers pass arguments alone. The exit code is
// left to them, because one run is expected to fail.
fakes::ChildResult minisign(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"minisign"};
  argv.insert(argv.end(), args.begin(), args.end());
  return fakes::run_child(argv, fakes::current_environment());
}

// Acceptance becomes the value -1, so an accepted forgery shows up as a mismatch with the expected
// kind.
InstallerErrorKind refusal_kind(const std::string& key, const std::string& signature, std::string_view package,
                                const std::string& version = "0.7.0") {
  auto verified = verify_package(key, signature, version, package);
  return verified ? static_cast<InstallerErrorKind>(-1) : verified.error().kind;
}

// Keys and signatures of the real minisign program.
class MinisignPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "package", kPackage);
    // -W leaves the secret key without a password, so neither this run nor a later signing stops
    // at a prompt.
    auto made = minisign({"-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    key = base64_encode(read_file(dir / "key.pub"));
  }
  std::string sign(const std::string& comment, bool legacy = false) {
    std::vector<std::string> args{"-S", "-s", (dir / "key.sec").string(), "-m", (dir / "package").string(), "-t",
                                  comment};
    // -l asks for the older form, which signs the package itself and not its hash.
    if (legacy) args.push_back("-l");
    auto signed_ = minisign(args);
    EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
    // The program writes its signature beside the package, and the next call replaces that file,
    // so the content is read at once.
    return base64_encode(read_file(dir / "package.minisig"));
  }
  fakes::TempDir dir;
  std::string key;
};

TEST_F(MinisignPeerTest, ItsSignaturesVerifyBothPrehashedAndLegacy) {
  ASSERT_TRUE(verify_package(key, sign("version:0.7.0"), "0.7.0", kPackage));
  ASSERT_TRUE(verify_package(key, sign("version:0.7.0", true), "0.7.0", kPackage));
  const std::string beside = sign("timestamp:1700000000\tfile:package\tversion:0.7.0");
  EXPECT_TRUE(verify_package(key, beside, "0.7.0", kPackage));
  // The pieces are "the b" and the rest, so the streamed check has to join them to reach the same
  // hash.
  auto streamed = verify_package_stream(key, beside, "0.7.0", [](const auto& take) {
    std::string_view all(kPackage);
    take(all.substr(0, 5));
    take(all.substr(5));
    return true;
  });
  EXPECT_TRUE(streamed);
}

TEST_F(MinisignPeerTest, ItVerifiesOurSignatures) {
  auto signer = fakes::MinisignSigner::generate();
  write_file(dir / "ours.pub", signer.public_key_file());
  for (bool prehashed : {true, false}) {
    write_file(dir / "package.minisig", signer.signature_file(kPackage, "version:0.7.0", prehashed));
    auto checked = minisign({"-V", "-m", (dir / "package").string(), "-p", (dir / "ours.pub").string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    EXPECT_NE(checked.out.find("version:0.7.0"), std::string::npos);
  }
  // The signature on disk is the legacy one from the last round of the loop; one more byte in the
  // package must break it.
  std::string changed = kPackage;
  changed.push_back('x');
  write_file(dir / "package", changed);
  EXPECT_NE(minisign({"-V", "-m", (dir / "package").string(), "-p", (dir / "ours.pub").string()}).exit_code, 0);
}

TEST(Minisign, RefusesEveryForgery) {
  auto signer = fakes::MinisignSigner::generate();
  auto other = fakes::MinisignSigner::generate();
  const std::string key = signer.public_key_base64();
  std::string flipped = kPackage;
  // Index 3 is the space after "the"; flipping its lowest bit makes it "!".
  flipped[3] ^= 1;
  std::string edited = signer.signature_file(kPackage, "version:0.7.0");
  // The version field stays intact, so the version check alone would pass; the global signature,
  // which covers the trusted comment, has to refuse this.
  edited.insert(edited.find("version:0.7.0"), "timestamp:2\t");
  std::string three_lines = signer.signature_file(kPackage, "version:0.7.0");
  // Starting at size - 2 skips the final newline, so the cut falls before the last line and drops
  // the global signature.
  three_lines.erase(three_lines.rfind('\n', three_lines.size() - 2));
  struct Case {
    const char* name;
    std::string signature;
    std::string package;
  } cases[] = {
      {"another key", other.signature_base64(kPackage, "version:0.7.0"), kPackage},
      {"flipped byte", signer.signature_base64(kPackage, "version:0.7.0"), flipped},
      {"flipped byte, legacy", signer.signature_base64(kPackage, "version:0.7.0", false), flipped},
      {"edited trusted comment", base64_encode(edited), kPackage},
      {"no version", signer.signature_base64(kPackage, "timestamp:1\tfile:package"), kPackage},
      {"other version", signer.signature_base64(kPackage, "version:0.7.1"), kPackage},
      {"two versions", signer.signature_base64(kPackage, "version:0.7.0\tversion:0.7.0"), kPackage},
      {"broken base64", "not*base64", kPackage},
      {"three lines", base64_encode(three_lines), kPackage},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal_kind(key, c.signature, c.package), InstallerErrorKind::signature) << c.name;
  // The untouched signature passes with the same key, which shows that the refusals above are not
  // due to a bad key.
  EXPECT_TRUE(verify_package(key, signer.signature_base64(kPackage, "version:0.7.0"), "0.7.0", kPackage));
}

TEST(Minisign, WithoutAKeyNothingVerifies) {
  auto signer = fakes::MinisignSigner::generate();
  auto verified = verify_package("", signer.signature_base64(kPackage, "version:0.7.0"), "0.7.0", kPackage);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind, InstallerErrorKind::other);
  EXPECT_EQ(verified.error().detail, "本构建未配置更新签名公钥。");
}

}  // namespace
}  // namespace quendari::platform::updater
