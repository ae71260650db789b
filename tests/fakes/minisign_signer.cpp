/*
 * Makes Ed25519 key pairs with OpenSSL and writes keys and signatures as minisign text files.
 * generate fills the key id, seed and public key that the other methods read. signature_file signs
 * the package or its BLAKE2b-512 digest, then signs that signature again together with the trusted
 * comment. The base64 methods encode the whole finished text, so the key and signature lines
 * inside it end up encoded twice.
 */
#include "tests/fakes/minisign_signer.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "core/base64.hpp"
#include "core/digest_hex.hpp"

namespace quendari::fakes {
namespace {

std::string sign(const std::array<unsigned char, 32>& seed, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string signature(64, '\0');
  size_t length = signature.size();
  // Ed25519 has its hash built in, so the digest argument must be null, and it needs the whole
  // message in one call rather than in updates.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    throw std::runtime_error("Ed25519 signing failed");
  return signature;
}

std::string blake2b512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned length = 64;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                 EVP_blake2b512(), nullptr) != 1)
    throw std::runtime_error("BLAKE2b failed");
  return digest;
}

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number.
  const std::array<unsigned char, 8> reversed{id[7], id[6], id[5], id[4], id[3], id[2], id[1], id[0]};
  // Bytes 01 02 03 04 05 06 07 08 come out as 0807060504030201.
  std::string hex = hex_text(reversed.data(), reversed.size());
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

MinisignSigner MinisignSigner::generate() {
  MinisignSigner s;
  RAND_bytes(s.key_id.data(), static_cast<int>(s.key_id.size()));
  RAND_bytes(s.secret_seed.data(), static_cast<int>(s.secret_seed.size()));
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, s.secret_seed.data(), s.secret_seed.size()),
      &EVP_PKEY_free);
  // Goes in as the room in the buffer and comes back as the number of bytes written.
  size_t length = s.public_key.size();
  EVP_PKEY_get_raw_public_key(key.get(), s.public_key.data(), &length);
  return s;
}

std::string MinisignSigner::public_key_file() const {
  // The key line holds 2 tag bytes, 8 id bytes and 32 key bytes: 42 in all, which is 56 base64
  // characters without padding.
  std::string raw = "Ed";
  raw.append(key_id.begin(), key_id.end());
  raw.append(public_key.begin(), public_key.end());
  return "untrusted comment: minisign public key " + key_id_hex(key_id) + "\n" + base64_encode(raw) + "\n";
}

std::string MinisignSigner::public_key_base64() const { return base64_encode(public_key_file()); }

std::string MinisignSigner::signature_file(std::string_view package, std::string_view trusted_comment,
                                           bool prehashed) const {
  const std::string signature = sign(secret_seed, prehashed ? blake2b512(package) : std::string(package));
  // The tag tells a verifier whether to hash the package first, so it must agree with what was
  // signed above. Tag, id and signature make 2 + 8 + 64 = 74 bytes.
  std::string raw = prehashed ? "ED" : "Ed";
  raw.append(key_id.begin(), key_id.end());
  raw += signature;
  // Covers the 64 raw signature bytes followed by the comment, without tag, key id or line break.
  // This ties the trusted comment to this one signature.
  const std::string global = sign(secret_seed, signature + std::string(trusted_comment));
  return "untrusted comment: signature from a test key\n" + base64_encode(raw) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + base64_encode(global) + "\n";
}

std::string MinisignSigner::signature_base64(std::string_view package, std::string_view trusted_comment,
                                             bool prehashed) const {
  return base64_encode(signature_file(package, trusted_comment, prehashed));
}

}  // namespace quendari::fakes
