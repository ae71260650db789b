#pragma once
// A throw-away certificate authority and a server certificate for the real
// host names, made when a test starts, so TLS checks run for real.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quendari::fakes {

struct TestPki {
  std::filesystem::path dir;       // removed with the object
  std::filesystem::path ca_pem;    // trust this (NetOverrides::extra_ca_file)
  std::filesystem::path cert_pem;  // server certificate for every name given
  std::filesystem::path key_pem;

  TestPki() = default;
  TestPki(TestPki&& other) noexcept
      : dir(std::exchange(other.dir, {})), ca_pem(other.ca_pem), cert_pem(other.cert_pem), key_pem(other.key_pem) {}
  TestPki& operator=(TestPki&& other) noexcept {
    std::swap(dir, other.dir);
    ca_pem = other.ca_pem;
    cert_pem = other.cert_pem;
    key_pem = other.key_pem;
    return *this;
  }
  ~TestPki();
};

// Makes a CA and a server certificate whose names are `hosts` plus localhost
// and 127.0.0.1, in a fresh folder under the system temp folder.
TestPki make_test_pki(const std::vector<std::string>& hosts);

}  // namespace quendari::fakes
