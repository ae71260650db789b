#include "accounts/local_profile_key.hpp"

#include <sys/stat.h>

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <thread>

#include <gtest/gtest.h>

#include "accounts/rsa_signature_test_support.hpp"
#include "accounts/skin_test_support.hpp"
#include "core/base64.hpp"

namespace quendari::accounts {
namespace {

using testing::read_text;
using testing::write_text;

// An RSA key written the older PKCS#1 way ("BEGIN RSA PRIVATE KEY").
std::string pkcs1_pem() {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  OSSL_ENCODER_CTX* enc = OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr);
  unsigned char* data = nullptr;
  std::size_t length = 0;
  OSSL_ENCODER_to_data(enc, &data, &length);
  std::string pem(reinterpret_cast<char*>(data), length);
  OPENSSL_free(data);
  OSSL_ENCODER_CTX_free(enc);
  EVP_PKEY_free(key);
  return pem;
}

class ProfileKey : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  std::filesystem::path path = dir / "skins" / "local-profile-key.pem";
};

TEST_F(ProfileKey, CreatedOncePrivateAndReused) {
  auto first = load_or_create_profile_key(path);
  ASSERT_TRUE(first) << first.error();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::string file = read_text(path);
  EXPECT_TRUE(file.starts_with("-----BEGIN PRIVATE KEY-----\n"));
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_TRUE(first->public_pem.starts_with("-----BEGIN PUBLIC KEY-----\n"));

  auto second = load_or_create_profile_key(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->public_pem, first->public_pem);
  EXPECT_EQ(read_text(path), file);

  const std::string value = base64_encode(R"({"profileId":"x"})");
  auto signature = sign_textures(path, value);
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_EQ(signature->size(), 344u);
  EXPECT_TRUE(signature->ends_with("=="));
  EXPECT_TRUE(testing::rsa_sha1_signature_verifies(first->public_pem, value, *signature));
  EXPECT_FALSE(testing::rsa_sha1_signature_verifies(first->public_pem, value + "x", *signature));
}

TEST_F(ProfileKey, DamagedFilesAreKeptAndRefused) {
  for (const std::string& content : {pkcs1_pem(), std::string("random text, not a key")}) {
    write_text(path, content);
    auto loaded = load_or_create_profile_key(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "本机皮肤密钥损坏");
    EXPECT_EQ(read_text(path), content);
    auto signature = sign_textures(path, "dmFsdWU=");
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error(), "皮肤密钥格式错误");
  }
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  auto folder = load_or_create_profile_key(path);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST_F(ProfileKey, SimultaneousFirstStartsPublishTheSigningKey) {
  std::vector<Result<accounts::ProfileKey>> results(4, fail("not run"));
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = load_or_create_profile_key(path); });
  for (auto& t : threads) t.join();
  auto signature = sign_textures(path, "dmFsdWU=");
  ASSERT_TRUE(signature);
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(testing::rsa_sha1_signature_verifies(result->public_pem, "dmFsdWU=", *signature));
  }
}

}  // namespace
}  // namespace quendari::accounts
