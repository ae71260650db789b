/*
 * Verifies update packages against minisign signatures, using OpenSSL for Ed25519. Both entry
 * points first run check_before_reading(), which parses the key and signature, matches their ids,
 * checks the version and verifies the signed comment. Only then are the package bytes used, so a
 * signature for another version fails without the package being read. A prehashed signature is
 * checked against the BLAKE2b digest, the other kind against the package itself. Failures come
 * back as InstallerError values, with key problems reported as a different kind from signature
 * problems.
 */
#include "platform/updater/minisign.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "core/update_build_config.hpp"
#include "platform/updater/blake2b512.hpp"

namespace quendari::platform::updater {
namespace {

constexpr const char* kNoKey = "本构建未配置更新签名公钥。";
constexpr const char* kBadKey = "更新签名公钥无效。";

// The result points into the digest, so it is valid only as long as that array.
std::string_view as_text(const std::array<unsigned char, 64>& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

std::unexpected<InstallerError> bad_signature(std::string detail) {
  return installer_failure(InstallerErrorKind::signature, std::move(detail));
}

// The lines of a small text file; a final line break ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\nb\n" gives two lines, the same as "a\nb"; "a\n\n" also gives two, the second one empty.
  // The exact line counts required by the parsers depend on this.
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The base64 payload of one line with an exact decoded length.
std::optional<std::string> decoded_line(std::string_view line, std::size_t length) {
  auto bytes = base64_decode_canonical(line);
  // The exact length is what keeps the fixed-size copies in the parsers within bounds.
  if (!bytes || bytes->size() != length) return std::nullopt;
  return bytes;
}

bool ed25519_verify(const std::array<unsigned char, 32>& key, const unsigned char* signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest argument must be null.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Errors may be reported as negative values, so only 1 counts as a match.
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// The trusted comment names exactly one version, and it is this one.
bool names_version(std::string_view comment, std::string_view version) {
  // Fields are separated by tabs and compared whole. "timestamp:5\tversion:1.2" matches "1.2" but
  // not "1.2.0"; a comment with two version fields is refused even when both are equal.
  int found = 0;
  bool equal = false;
  for (std::size_t start = 0; start <= comment.size();) {
    auto end = comment.find('\t', start);
    auto field = comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.starts_with("version:")) {
      ++found;
      equal = field.substr(8) == version;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return found == 1 && equal;
}

struct Checked {
  MinisignKey key;
  MinisignSignature signature;
};

// Everything that does not depend on the package bytes.
InstallerResult<Checked> check_before_reading(std::string_view public_key, std::string_view signature,
                                              std::string_view version) {
  if (public_key.empty()) return installer_failure(InstallerErrorKind::other, kNoKey);
  auto key = parse_minisign_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto sig = parse_minisign_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  // The ids only say which key was meant; the proof is in the Ed25519 checks. Comparing them first
  // gives a wrong key its own message.
  if (sig->key_id != key->key_id) return bad_signature("签名与公钥不匹配");
  if (!names_version(sig->trusted_comment, version)) return bad_signature("签名未注明此版本");
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This ties the version named in the comment to this one package signature. The length
  // is passed explicitly because the raw bytes may contain zeros.
  std::string global(reinterpret_cast<const char*>(sig->signature.data()), sig->signature.size());
  global += sig->trusted_comment;
  if (!ed25519_verify(key->key, sig->global_signature.data(), global)) return bad_signature("可信注释签名无效");
  return Checked{*key, *sig};
}

InstallerResult<> check_package_signature(const Checked& checked, std::string_view signed_bytes) {
  if (!ed25519_verify(checked.key.key, checked.signature.signature.data(), signed_bytes))
    return bad_signature("签名无效");
  return {};
}

}  // namespace

InstallerResult<MinisignKey> parse_minisign_key(std::string_view base64_file) {
  auto file = base64_decode_canonical(base64_file);
  if (!file) return installer_failure(InstallerErrorKind::other, kBadKey);
  auto lines = lines_of(*file);
  std::optional<std::string> raw;
  // 42 bytes are the 2-byte algorithm, the 8-byte key id and the 32-byte key, hence the offsets 2
  // and 10 below.
  if (lines.size() == 2 && lines[0].starts_with("untrusted comment: ")) raw = decoded_line(lines[1], 42);
  if (!raw || raw->substr(0, 2) != "Ed") return installer_failure(InstallerErrorKind::other, kBadKey);
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

InstallerResult<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
  auto file = base64_decode_canonical(base64_file);
  if (!file) return bad_signature("签名不是有效的 base64");
  auto lines = lines_of(*file);
  // Expected are a comment line, the signature, the signed comment line and the global signature;
  // the first line is covered by neither signature.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with("trusted comment: "))
    return bad_signature("签名文件格式无效");
  // 74 bytes are the algorithm (2), the key id (8) and the signature (64); the global signature
  // has no header.
  auto raw = decoded_line(lines[1], 74);
  auto global = decoded_line(lines[3], 64);
  if (!raw || !global) return bad_signature("签名文件格式无效");
  MinisignSignature sig;
  const auto algorithm = raw->substr(0, 2);
  // The case of the second letter matters: "ED" signs the BLAKE2b digest, "Ed" signs the file's
  // bytes.
  if (algorithm != "ED" && algorithm != "Ed") return bad_signature("签名算法不受支持");
  sig.prehashed = algorithm == "ED";
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // 17 is the length of "trusted comment: "; the global signature does not cover that prefix, so
  // keeping it would make verification fail.
  sig.trusted_comment = std::string(lines[2].substr(17));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::string updater_public_key() {
#ifdef QUENDARI_TEST_HOOKS
  // Only builds with the test hooks read this variable; when set, even to an empty string, it
  // replaces the built-in key.
  if (const char* key = std::getenv("QUENDARI_UPDATE_PUBLIC_KEY")) return key;
#endif
  return build::update_public_key;
}

InstallerResult<> verify_package(std::string_view public_key, std::string_view signature, std::string_view version,
                                 std::string_view package) {
  auto checked = check_before_reading(public_key, signature, version);
  if (!checked) return std::unexpected(checked.error());
  if (!checked->signature.prehashed) return check_package_signature(*checked, package);
  Blake2b512 hash;
  hash.update(package);
  // The digest is a temporary that lasts until this statement ends, long enough for the check; a
  // view of it stored in a variable would dangle.
  return check_package_signature(*checked, as_text(hash.finish()));
}

InstallerResult<> verify_package_stream(std::string_view public_key, std::string_view signature,
                                        std::string_view version, const PieceReader& read) {
  auto checked = check_before_reading(public_key, signature, version);
  if (!checked) return std::unexpected(checked.error());
  if (!checked->signature.prehashed) {
    // This form signs the message itself and the verify call wants it in one piece, so the whole
    // package is collected in memory.
    std::string whole;
    if (!read([&](std::string_view piece) { whole.append(piece); }))
      return installer_failure(InstallerErrorKind::other, "读取更新包失败");
    return check_package_signature(*checked, whole);
  }
  Blake2b512 hash;
  // The digest depends only on the joined bytes, so pieces may be cut anywhere. After a failed
  // read it would cover only part of the package, so the failure is returned before finish().
  if (!read([&](std::string_view piece) { hash.update(piece); }))
    return installer_failure(InstallerErrorKind::other, "读取更新包失败");
  return check_package_signature(*checked, as_text(hash.finish()));
}

}  // namespace quendari::platform::updater
