#include "net/background_sha1.hpp"

#include <gtest/gtest.h>

#include "tests/fakes/fake_server.hpp"

namespace quendari::net {
namespace {

TEST(BackgroundSha1, SameDigestWhateverThePieces) {
  // Below, at and well past the point where hashing moves to the worker.
  for (std::uint64_t size : {0ull, 1ull, 4194304ull, 4194305ull, 13000001ull}) {
    const std::string body = fakes::generated_body(size);
    for (std::size_t piece : {std::size_t{1} << 10, std::size_t{16384} + 7, std::size_t{3} << 20}) {
      if (size > 5000000 && piece < 16384) continue;  // keep it quick
      BackgroundSha1 sha1;
      for (std::size_t at = 0; at < body.size(); at += piece) sha1.update(std::string_view(body).substr(at, piece));
      EXPECT_EQ(sha1.hex(), fakes::sha1_hex(body)) << size << " in pieces of " << piece;
    }
  }
}

TEST(BackgroundSha1, DroppedUnfinishedWithoutHarm) {
  const std::string body = fakes::generated_body(9000000);
  for (int i = 0; i < 20; ++i) {
    BackgroundSha1 sha1;
    sha1.update(body);
  }
}

}  // namespace
}  // namespace quendari::net
