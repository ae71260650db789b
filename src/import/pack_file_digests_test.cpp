#include "import/pack_file_digests.hpp"

#include <gtest/gtest.h>

namespace quendari::import {
namespace {

// The published test vectors ("abc", and the 448-bit message in two pieces),
// so the tests that build index entries with this class rest on known values.
TEST(PackFileDigests, PublishedVectors) {
  PackFileDigests abc;
  abc.update("abc");
  EXPECT_EQ(abc.sha1_hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(abc.sha512_hex(),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  PackFileDigests pieces;
  pieces.update("abcdbcdecdefdefgefghfghighij");
  pieces.update("hijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(pieces.sha1_hex(), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(pieces.sha512_hex(),
            "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
            "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445");
}

}  // namespace
}  // namespace quendari::import
