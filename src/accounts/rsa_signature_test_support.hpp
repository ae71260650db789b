#pragma once
// Checks a signature the way the game checks a profile property: PKCS#1 v1.5
// over SHA-1, the signature in Base64.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>

#include "core/base64.hpp"

namespace quendari::accounts::testing {

// Whether `signature` (Base64) is a PKCS#1 v1.5 SHA-1 signature of `value` by the key `public_pem`.
inline bool rsa_sha1_signature_verifies(const std::string& public_pem, const std::string& value,
                                        const std::string& signature) {
  BIO* bio = BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return false;
  auto raw = base64_decode_canonical(signature);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  const bool ok = raw && EVP_DigestVerifyInit(ctx, &pctx, EVP_sha1(), nullptr, key) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(raw->data()), raw->size(),
                                   reinterpret_cast<const unsigned char*>(value.data()), value.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace quendari::accounts::testing
