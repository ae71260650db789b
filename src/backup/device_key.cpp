/*
 * Derives the device's whole backup identity from two inputs, the fingerprint text and a random
 * 32-byte seed. load_device_key finds or creates the seed in the credential store and hands it to
 * device_key_from_seed, which derives the signing key and hashes its public half into the device
 * id. New and stored seeds take that same last step, so both give the same identity. Private
 * signing keys come from HKDF at the time of use and are not kept in DeviceKey.
 */
#include "backup/device_key.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "backup/backup_labels.hpp"
#include "core/base64.hpp"
#include "core/digest_hex.hpp"
#include "state/credentials.hpp"

namespace quendari::backup {
namespace {

constexpr const char* kCryptoFailed = "备份密钥运算失败";

// Overload resolution picks the matching OpenSSL free function, so one deleter serves four handle
// types and early returns release what was created.
struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Borrows the text without copying, so the text must outlive the span.
std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The seed as stored: hex digits of either case, exactly 32 bytes.
Result<Key32> decode_seed(std::string_view text) {
  // The order of the checks decides the error: 63 digits are damaged, 62 good digits have a bad
  // length, and 62 digits followed by "zz" are damaged although the length is right.
  if (text.size() % 2 != 0) return fail(kSeedDamaged);
  for (char c : text)
    if (hex_digit(c) < 0) return fail(kSeedDamaged);
  if (text.size() != 2 * Key32::size()) return fail(kSeedBadLength);
  Key32 seed;
  for (std::size_t i = 0; i < Key32::size(); ++i) {
    // High digit first: "1F" gives 1 * 16 + 15 = 31. The loop above has ruled out -1 for both
    // digits.
    seed.bytes[i] = static_cast<unsigned char>(hex_digit(text[2 * i]) * 16 + hex_digit(text[2 * i + 1]));
  }
  return seed;
}

// The holder is empty when OpenSSL refuses the key; callers test for that before use.
std::unique_ptr<EVP_PKEY, KdfFree> ed25519_key(const Key32& private_seed) {
  return std::unique_ptr<EVP_PKEY, KdfFree>(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, private_seed.data(), private_seed.size()));
}

}  // namespace

// 32 bytes become 44 characters including one '='. This text is hashed into the device id, so
// another encoding would change the id.
std::string SigningPublicKey::base64() const {
  return base64_encode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// The size of `out` sets how many bytes are derived; HKDF with SHA-256 cannot give more than 255 *
// 32 = 8160.
Status hkdf_sha256(std::span<const unsigned char> salt, std::span<const unsigned char> ikm,
                   std::span<const unsigned char> info, std::span<unsigned char> out) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
  if (!kdf) return fail(kCryptoFailed);
  std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return fail(kCryptoFailed);
  // A writable array, because the OSSL_PARAM constructor takes a non-const char*. The length 0
  // below makes OpenSSL measure the string itself.
  char digest[] = "SHA256";
  // Room for digest, key, salt, info and the end marker. The entries hold pointers, so the buffers
  // must live until the derive call.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(ikm.data()),
                                                  ikm.size());
  // An absent salt is the RFC's string of zeros; an absent info is empty.
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt.data()),
                                                    salt.size());
  }
  if (!info.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(info.data()),
                                                    info.size());
  }
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return fail(kCryptoFailed);
  return ok();
}

Result<Key32> derive_backup_key(const DeviceKey& key, std::string_view label) {
  Key32 out;
  Q_TRY(hkdf_sha256(bytes_of(key.fingerprint), key.seed.bytes, bytes_of(label), out.bytes));
  return out;
}

Result<SigningPublicKey> ed25519_public_key(const Key32& private_seed) {
  auto pkey = ed25519_key(private_seed);
  SigningPublicKey pub;
  // Goes in as the buffer size and comes back as the bytes written; anything but 32 is an error.
  std::size_t length = pub.bytes.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), pub.bytes.data(), &length) != 1 || length != pub.bytes.size()) {
    return fail(kCryptoFailed);
  }
  return pub;
}

Result<std::string> ed25519_sign(const Key32& private_seed, std::string_view message) {
  auto pkey = ed25519_key(private_seed);
  std::unique_ptr<EVP_MD_CTX, KdfFree> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing, and it needs the one-shot
  // EVP_DigestSign instead of update calls.
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return fail(kCryptoFailed);
  }
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != 64) {
    return fail(kCryptoFailed);
  }
  return signature;
}

Result<SigningPublicKey> backup_signing_key(const DeviceKey& key) {
  // Must use the same label as sign_backup_message, or the public key would not match the
  // signatures.
  auto private_seed = derive_backup_key(key, kSigningLabel);
  if (!private_seed) return fail(std::move(private_seed.error()));
  return ed25519_public_key(*private_seed);
}

Result<std::string> sign_backup_message(const DeviceKey& key, std::string_view text) {
  auto private_seed = derive_backup_key(key, kSigningLabel);
  if (!private_seed) return fail(std::move(private_seed.error()));
  auto signature = ed25519_sign(*private_seed, text);
  if (!signature) return signature;
  return base64_encode(*signature);
}

Result<DeviceKey> device_key_from_seed(std::string fingerprint, const Key32& seed) {
  // The id is still empty here; the derivation reads just the fingerprint and the seed, so the id
  // can be filled in afterwards.
  DeviceKey key{std::move(fingerprint), {}, seed};
  auto pub = backup_signing_key(key);
  if (!pub) return fail(std::move(pub.error()));
  key.device_id = sha256_hex(fmt::format("{}\n{}\n{}", kIdentityLabel, key.fingerprint, pub->base64()));
  return key;
}

Result<DeviceKey> load_device_key(bool create, const FingerprintSource& fingerprint) {
  auto fp = fingerprint();
  if (!fp) return fail(std::move(fp.error()));
  // The fingerprint is part of the entry name, so a changed fingerprint looks up a different
  // entry.
  const std::string entry = std::string(kDeviceKeyPrefix) + *fp;
  auto stored = state::read_credential(entry);
  // Whatever the store says, a seed that cannot be read now is never replaced.
  if (!stored) return fail(kKeychainUnavailable);
  // Two layers: the result above tells whether the store could be read, the optional here whether
  // it holds an entry.
  if (!*stored) {
    if (!create) return fail(kNotEnrolled);
    Key32 seed;
    if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) return fail(kSeedUnavailable);
    std::string hex = hex_text(seed.data(), seed.size());
    // Saved before the key is returned, so a caller cannot register an identity whose seed was not
    // stored.
    auto written = state::write_credential(entry, hex);
    // Wiped before the result is checked, so a failed write clears the hex text too.
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!written) return fail(std::move(written.error()));
    return device_key_from_seed(std::move(*fp), seed);
  }
  auto seed = decode_seed(**stored);
  // Decoding needs the text, so it is wiped right after, ahead of the error return.
  OPENSSL_cleanse((*stored)->data(), (*stored)->size());
  if (!seed) return fail(std::move(seed.error()));
  return device_key_from_seed(std::move(*fp), *seed);
}

}  // namespace quendari::backup
