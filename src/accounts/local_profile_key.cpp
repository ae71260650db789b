#include "accounts/local_profile_key.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/rsa.h>

#include <array>
#include <functional>
#include <cerrno>
#include <memory>
#include <mutex>

#include "accounts/skin_file_io.hpp"
#include "core/base64.hpp"
#include "core/system_error.hpp"
#include "state/file_safety.hpp"

namespace quendari::accounts {
namespace {

namespace fs = std::filesystem;

// A PEM key of 2048 bits is under 2 KiB; anything much larger is not ours.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

std::mutex creation_mutex;

// Key text that is wiped before its memory goes back.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  std::string text;
};

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The whole file, or the system's error text (a folder gives EISDIR's).
Status read_key_file(const fs::path& path, SecretText& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  std::array<char, 4096> block{};
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      OPENSSL_cleanse(block.data(), block.size());
      return fail(system_error_text(error_number));
    }
    if (n == 0 || out.text.size() > kKeyFileLimit) break;
    out.text.append(block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  OPENSSL_cleanse(block.data(), block.size());
  return ok();
}

// Only a PEM PKCS#8 RSA private key: the older PKCS#1 form ("RSA PRIVATE
// KEY") or anything else is refused.
Pkey decode_private_key(const std::string& pem) {
  if (pem.size() > kKeyFileLimit) return nullptr;
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long length = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &der, &length) != 1) return nullptr;
  Pkey key;
  if (std::string_view(name) == "PRIVATE KEY" && header[0] == '\0') {
    const unsigned char* cursor = der;
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, length);
    if (info && cursor == der + length) key.reset(EVP_PKCS82PKEY(info));
    PKCS8_PRIV_KEY_INFO_free(info);
  }
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_clear_free(der, static_cast<std::size_t>(length));
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
  return key;
}

Pkey generate_key() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (!ctx) return nullptr;
  EVP_PKEY* key = nullptr;
  unsigned int exponent = 65537;
  unsigned int primes = 2;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
      OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_PRIMES, &primes),
      OSSL_PARAM_construct_end(),
  };
  const bool ok = EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) == 1 &&
                  EVP_PKEY_CTX_set_params(ctx, params) == 1 && EVP_PKEY_generate(ctx, &key) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok ? Pkey(key) : nullptr;
}

// The BIO lives in the secure heap, which is wiped when it is freed.
bool write_pem(const std::function<int(BIO*)>& writer, std::string& out) {
  Bio bio(BIO_new(BIO_s_secmem()));
  if (!bio || writer(bio.get()) != 1) return false;
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || !data) return false;
  out.assign(data, static_cast<std::size_t>(length));
  return true;
}

Status create_key_file(const fs::path& path) {
  Pkey key = generate_key();
  if (!key) return fail("无法生成本机皮肤密钥");
  SecretText pem;
  if (!write_pem([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); },
                 pem.text))
    return fail("无法编码本机皮肤密钥");
  auto written = state::write_file_atomically(path, pem.text, {.new_file_mode = 0600, .replace = false});
  // Another process made its key first: that one is the key of this machine.
  if (!written && entry_exists(path)) return ok();
  return written;
}

}  // namespace

Result<ProfileKey> load_or_create_profile_key(const fs::path& path) {
  {
    std::lock_guard lock(creation_mutex);
    if (!entry_exists(path)) Q_TRY(create_key_file(path));
  }
  SecretText pem;
  Q_TRY(read_key_file(path, pem));
  Pkey key = decode_private_key(pem.text);
  if (!key) return fail("本机皮肤密钥损坏");
  ProfileKey answer{path, {}};
  if (!write_pem([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); }, answer.public_pem))
    return fail("无法编码皮肤公钥");
  return answer;
}

Result<std::string> sign_textures(const fs::path& key_path, std::string_view value) {
  SecretText pem;
  Q_TRY(read_key_file(key_path, pem));
  Pkey key = decode_private_key(pem.text);
  if (!key) return fail("皮肤密钥格式错误");
  // OpenSSL blinds RSA private-key operations with fresh random values by default.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return fail("皮肤签名失败");
  std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())), '\0');
  std::size_t length = signature.size();
  EVP_PKEY_CTX* pkey_ctx = nullptr;
  const bool signed_ok =
      EVP_DigestSignInit_ex(ctx, &pkey_ctx, "SHA1", nullptr, nullptr, key.get(), nullptr) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(pkey_ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(value.data()), value.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!signed_ok) return fail("皮肤签名失败");
  signature.resize(length);
  return base64_encode(signature);
}

}  // namespace quendari::accounts
