#include "tests/fakes/test_pki.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/uuid.hpp"

namespace quendari::fakes {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(key != nullptr, "key");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  Cert cert(X509_new(), &X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  (void)issuer_key;
  return cert;
}

void write_pem(const std::filesystem::path& path, auto writer) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "write");
  bool ok = writer(f);
  std::fclose(f);
  check(ok, "pem");
}

}  // namespace

TestPki::~TestPki() {
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

TestPki make_test_pki(const std::vector<std::string>& hosts) {
  TestPki pki;
  pki.dir = std::filesystem::temp_directory_path() / ("quendari-pki-" + new_uuid_v4());
  std::filesystem::create_directories(pki.dir);
  pki.ca_pem = pki.dir / "ca.pem";
  pki.cert_pem = pki.dir / "server.pem";
  pki.key_pem = pki.dir / "server.key";

  Key ca_key = new_key();
  Cert ca = new_cert(ca_key.get(), "Quendari Test CA", nullptr, ca_key.get(), 1);
  add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

  Key server_key = new_key();
  Cert server = new_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), 2);
  std::string names = "DNS:localhost,IP:127.0.0.1";
  for (const auto& host : hosts) names += ",DNS:" + host;
  add_ext(server.get(), ca.get(), NID_subject_alt_name, names);
  add_ext(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_ext(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");

  write_pem(pki.ca_pem, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
  write_pem(pki.cert_pem, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
  write_pem(pki.key_pem, [&](FILE* f) {
    return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  return pki;
}

}  // namespace quendari::fakes
