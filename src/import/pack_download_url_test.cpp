/*
 * Table test of the pack address check: a case pairs an address with the exact result, either the
 * text to request or one of the two refusals. The accepted cases show that letter case is kept in
 * the answer, and the refused ones separate readable addresses that break a rule from malformed or
 * ambiguous ones.
 */
#include "import/pack_download_url.hpp"

#include <gtest/gtest.h>

namespace quendari::import {
namespace {

TEST(PackDownloadUrl, OnlyHttpsOnTrustedHostsAsTheFetchingClientReadsThem) {
  struct Case {
    std::string address;
    // Holds the text or error as well as the outcome, so a case also fails when the address comes
    // back altered or with the other refusal.
    Result<std::string> want;
  };
  const std::string jar = "https://cdn.modrinth.com/data/a/b.jar";
  const std::vector<Case> cases = {
      {jar, jar},
      {"HTTPS://CDN.MODRINTH.COM/data/a/b.jar", "HTTPS://CDN.MODRINTH.COM/data/a/b.jar"},
      {"https://cdn.modrinth.com:443/a.jar", "https://cdn.modrinth.com:443/a.jar"},
      {"  " + jar + "\t\n", jar},  // trimmed at both ends, and requested so
      {"https://github.com/o/r/releases/download/v1/p.mrpack", "https://github.com/o/r/releases/download/v1/p.mrpack"},
      {"https://edge.forgecdn.net/files/1/2/a.jar", "https://edge.forgecdn.net/files/1/2/a.jar"},
      {"https://cdn.modrinth.com:8443/a.jar", fail(kUntrustedPackUrl)},
      {"https://user@cdn.modrinth.com/a.jar", fail(kUntrustedPackUrl)},
      {"https://:secret@cdn.modrinth.com/a.jar", fail(kUntrustedPackUrl)},
      {"http://cdn.modrinth.com/a.jar", fail(kUntrustedPackUrl)},
      {"https://evil.example/a.jar", fail(kUntrustedPackUrl)},
      {"https://sub.cdn.modrinth.com/a.jar", fail(kUntrustedPackUrl)},
      {"https://cdn.modrinth.com./a.jar", fail(kUntrustedPackUrl)},
      // Two readers could see two hosts: one check, one fetch, one reading.
      {"https://cdn.modrinth.com\\@evil.example/a.jar", fail(kBadPackUrl)},
      {"https://cdn.modrinth%2ecom/a.jar", fail(kBadPackUrl)},
      {"https://cdn.modrinth\xEF\xBC\x8E" "com/a.jar", fail(kBadPackUrl)},  // full-width dot
      {"https://cdn.modrinth.com/a b.jar", fail(kBadPackUrl)},
      {"https://cdn.modrinth.com/a\tb.jar", fail(kBadPackUrl)},
      {"https://cdn.modrinth.com/a\x7F.jar", fail(kBadPackUrl)},
      {"cdn.modrinth.com/a.jar", fail(kBadPackUrl)},
      {"https://", fail(kBadPackUrl)},
      {"", fail(kBadPackUrl)},
  };
  for (const auto& c : cases) {
    // Names the address in a failure message, since the cases share one assertion.
    SCOPED_TRACE(c.address);
    EXPECT_EQ(check_pack_download_url(c.address), c.want);
  }
}

}  // namespace
}  // namespace quendari::import
