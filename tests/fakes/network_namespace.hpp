#pragma once
// Tests that multicast, answer SSDP or listen on every address run inside a
// network namespace of their own: the test binary runs itself again under
// `unshare -rn` with only that test selected, after the namespace's loopback
// is brought up (with multicast, an extra address and the multicast route).
//
//   TEST(Upnp, RealSearch) {
//     if (!fakes::inside_network_namespace())
//       return (void)EXPECT_EQ(fakes::rerun_in_network_namespace("Upnp.RealSearch"), 0);
//     ... the test itself ...
//   }
#include <string>

namespace quendari::fakes {

// The namespace's own addresses on its loopback, besides 127.0.0.1 and ::1:
// a private IPv4 one and a public IPv6 one.
inline constexpr const char* kNamespaceAddress = "10.77.0.1";
inline constexpr const char* kNamespaceIpv6 = "2400:cb00::1";

bool inside_network_namespace();
// The exit code of the rerun (0 when the test passed there).
int rerun_in_network_namespace(const std::string& test_name);

}  // namespace quendari::fakes
