#pragma once
// A minisign key pair made at test time and the signatures it makes, in the
// forms the updater reads: the base64 of a public-key file and of a .minisig.
#include <array>
#include <string>
#include <string_view>

namespace quendari::fakes {

struct MinisignSigner {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> secret_seed{};
  std::array<unsigned char, 32> public_key{};

  // A fresh random pair.
  static MinisignSigner generate();

  // The public-key file ("untrusted comment" line and key line) and its base64.
  std::string public_key_file() const;
  std::string public_key_base64() const;

  // A .minisig file over `package`: prehashed ("ED") or the older "Ed" form.
  std::string signature_file(std::string_view package, std::string_view trusted_comment, bool prehashed = true) const;
  std::string signature_base64(std::string_view package, std::string_view trusted_comment,
                               bool prehashed = true) const;
};

}  // namespace quendari::fakes
