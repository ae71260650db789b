/*
 * Runs two OpenSSL digests side by side over the same bytes, so a file needs to pass through once.
 * The constructor starts both contexts, update feeds both, and a hex call finalizes its own
 * context, so it belongs after the last update and once per object.
 */
#include "import/pack_file_digests.hpp"

#include <openssl/evp.h>

#include "core/digest_hex.hpp"

namespace quendari::import {
namespace {

// Fetched once: a lookup per file would contend for the library's provider
// locks among six downloads at once.
const EVP_MD* sha1_algorithm() {
  // Initialization of the static runs once even when several threads arrive together; if the fetch
  // gives null, the built-in method is used.
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md != nullptr ? md : EVP_sha1();
}
const EVP_MD* sha512_algorithm() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  return md != nullptr ? md : EVP_sha512();
}

EVP_MD_CTX* started(const EVP_MD* md) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, md, nullptr);
  return context;
}

std::string finished(void* context) {
  // Room for the largest digest; the length written back, 20 bytes for SHA-1 or 64 for SHA-512,
  // decides how much becomes text.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context), digest, &length);
  return hex_text(digest, length);
}

}  // namespace

PackFileDigests::PackFileDigests() : sha1_(started(sha1_algorithm())), sha512_(started(sha512_algorithm())) {}

PackFileDigests::~PackFileDigests() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(sha1_));
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(sha512_));
}

void PackFileDigests::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(sha1_), bytes.data(), bytes.size());
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(sha512_), bytes.data(), bytes.size());
}

std::string PackFileDigests::sha1_hex() { return finished(sha1_); }
std::string PackFileDigests::sha512_hex() { return finished(sha512_); }

}  // namespace quendari::import
