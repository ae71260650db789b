/*
 * Seals text into base64 and opens it again, with both directions sharing one derived key, one
 * cipher setup and one binding text. Sealing fills a single buffer laid out as nonce, ciphertext
 * and tag; opening decodes it, checks its size, then cuts it at the same offsets. The manifest
 * functions add conversion between a manifest and JSON on top. The context given when opening must
 * equal the one used for sealing, or authentication fails.
 */
#include "backup/sealed_json.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "backup/backup_labels.hpp"
#include "core/base64.hpp"

namespace quendari::backup {
namespace {

constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Builds the associated data, label:device_id:context. It is authenticated but not stored in the
// sealed text, so the opener has to rebuild it byte for byte.
std::string binding_text(const DeviceKey& key, std::string_view context) {
  std::string text(kManifestContextLabel);
  text += ':';
  text += key.device_id;
  text += ':';
  text += context;
  return text;
}

const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* u(char* p) { return reinterpret_cast<unsigned char*>(p); }

// The cipher keyed for one direction, or nothing.
CipherCtx keyed_cipher(const Key32& manifest_key, const unsigned char* nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  // The steps depend on their order: the cipher is chosen first, then the nonce length is set, and
  // only then are key and nonce loaded.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, manifest_key.data(), nonce, encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

Result<std::string> seal_bytes(const DeviceKey& key, std::string_view context, std::string_view plaintext) {
  auto manifest_key = derive_backup_key(key, kManifestKeyLabel);
  if (!manifest_key) return fail(kSealNoCipher);
  // Sized once for all three parts: the two bytes of "{}" need 12 + 2 + 16 = 30. The random nonce
  // is written straight into the front.
  std::string sealed(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  if (RAND_bytes(u(sealed.data()), static_cast<int>(kNonceBytes)) != 1) return fail(kSealNoRandom);
  auto ctx = keyed_cipher(*manifest_key, u(sealed.data()), true);
  if (!ctx) return fail(kSealNoCipher);

  const std::string aad = binding_text(key, context);
  int length = 0;
  int tail = 0;
  // A null output marks the first update as associated data. The second one overwrites length with
  // the ciphertext's, which in GCM equals the plaintext's, so the tag goes right behind it.
  if (EVP_EncryptUpdate(ctx.get(), nullptr, &length, u(aad.data()), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), u(sealed.data() + kNonceBytes), &length, u(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), u(sealed.data() + kNonceBytes + length), &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          sealed.data() + kNonceBytes + plaintext.size()) != 1) {
    return fail(kSealFailed);
  }
  return base64_encode(sealed);
}

Result<std::string> seal_manifest(const DeviceKey& key, std::string_view snapshot_id, const Manifest& manifest) {
  return seal_bytes(key, snapshot_id, manifest_json(manifest));
}

Result<std::string> seal_json(const DeviceKey& key, std::string_view context, const nlohmann::json& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
  return seal_bytes(key, context, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<nlohmann::json> open_sealed_json(const DeviceKey& key, std::string_view context, std::string_view sealed) {
  auto decoded = base64_decode_canonical(sealed);
  if (!decoded) return fail(kSealedEncoding);
  // Must come before the subtraction below, which would wrap around for fewer than 28 bytes.
  // Exactly 28 leaves an empty body.
  if (decoded->size() < kSealedMinBytes || decoded->size() > kSealedMaxBytes) return fail(kSealedSize);
  const std::size_t body = decoded->size() - kNonceBytes - kTagBytes;

  auto manifest_key = derive_backup_key(key, kManifestKeyLabel);
  if (!manifest_key) return fail(kSealedBadKey);
  auto ctx = keyed_cipher(*manifest_key, u(decoded->data()), false);
  if (!ctx) return fail(kSealedBadKey);

  const std::string aad = binding_text(key, context);
  std::string plaintext(body, '\0');
  int length = 0;
  int tail = 0;
  // The expected tag has to be set before the final call, which compares it. A wrong key, a
  // different context and a changed byte all end in the same error.
  const bool opened =
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, u(aad.data()), static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), u(plaintext.data()), &length, u(decoded->data() + kNonceBytes),
                        static_cast<int>(body)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          decoded->data() + kNonceBytes + body) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), u(plaintext.data()) + length, &tail) == 1;
  // Nothing of an unauthenticated plaintext is ever looked at.
  if (!opened) return fail(kSealedNotOpened);

  // With exceptions turned off, a parse error yields a discarded value, which becomes an ordinary
  // failure.
  auto value = nlohmann::json::parse(plaintext, nullptr, false);
  if (value.is_discarded()) return fail(kManifestFormatInvalid);
  return value;
}

Result<Manifest> read_manifest(const DeviceKey& key, std::string_view snapshot_id, std::string_view sealed) {
  auto value = open_sealed_json(key, snapshot_id, sealed);
  if (!value) return fail(std::move(value.error()));
  return manifest_from_json(*value);
}

}  // namespace quendari::backup
