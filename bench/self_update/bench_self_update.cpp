// Verifies one cached package the way preparation does before reusing it:
// `bench_self_update <package> <minisig file> <public-key file> <version>`.
// Exits 0 when it verifies, 1 with the text otherwise.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base64.hpp"
#include "update/package_verification.hpp"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <package> <minisig> <public key> <version>\n", argv[0]);
    return 2;
  }
  quendari::update::PendingUpdate pending{argv[4], "https://unused.example/", quendari::base64_encode(read_all(argv[2])),
                                          quendari::base64_encode(read_all(argv[3]))};
  auto verified = quendari::update::verify_cached_package(pending, argv[1]);
  if (!verified) {
    std::fprintf(stderr, "%s\n", verified.error().c_str());
    return 1;
  }
  return 0;
}
