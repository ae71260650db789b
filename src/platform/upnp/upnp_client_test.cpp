// The UPnP client against a loopback gateway: the gateway record from its
// root description, the external address, and the mappings with the
// fallback for gateways without AddAnyPortMapping.
#include "platform/upnp/upnp_client.hpp"

#include <gtest/gtest.h>

#include "tests/fakes/fake_gateway.hpp"

namespace quendari::platform::upnp {
namespace {

using quendari::fakes::FakeGateway;

// Skips the SSDP search and reads the record straight from the fake's root description. When that
// fails the expectation is recorded and an empty record comes back, so the calling test goes on to
// failing checks instead of reading an empty optional.
Gateway loopback_gateway(const FakeGateway& fake) {
  auto gateway = gateway_from_root_description(fake.root_description_url());
  EXPECT_TRUE(gateway.has_value());
  return gateway.value_or(Gateway{});
}

TEST(UpnpClient, GatewayRecordAndExternalAddress) {
  FakeGateway fake;
  auto gateway = loopback_gateway(fake);
  EXPECT_EQ(gateway.service_type, "urn:schemas-upnp-org:service:WANIPConnection:2");
  EXPECT_EQ(gateway.control_url, "http://127.0.0.1:" + std::to_string(fake.port()) + "/ctl/IPConn");
  EXPECT_EQ(gateway.address(), "127.0.0.1");
  EXPECT_EQ(external_address(gateway).value_or("none"), "203.0.113.7");
  // An empty address in the gateway's reply has to surface as an error, not as a successful empty
  // string.
  fake.set_external_address("");
  EXPECT_FALSE(external_address(gateway));
  EXPECT_FALSE(gateway_from_root_description("http://127.0.0.1:1/rootDesc.xml").has_value());
}

TEST(UpnpClient, AddAnyPortMappingAsksForATemporaryTcpMapping) {
  FakeGateway fake;
  auto gateway = loopback_gateway(fake);
  auto port = add_any_port_mapping(gateway, "192.168.1.10", 40123, "Quendari-0123456789ab", 600);
  // Asserted rather than expected, because the next lines read the port out of the result.
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(*port, 40123) << "the gateway kept the asked port";
  auto calls = fake.calls("AddAnyPortMapping");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args["NewProtocol"], "TCP");
  EXPECT_EQ(calls[0].args["NewInternalClient"], "192.168.1.10");
  EXPECT_EQ(calls[0].args["NewInternalPort"], "40123");
  EXPECT_EQ(calls[0].args["NewLeaseDuration"], "600");
  EXPECT_EQ(calls[0].args["NewPortMappingDescription"], "Quendari-0123456789ab");
  // The fallback action stays untouched when AddAnyPortMapping succeeds.
  EXPECT_TRUE(fake.calls("AddPortMapping").empty());
}

TEST(UpnpClient, WithoutAddAnyRandomPortsAreTriedWhileTheyConflict) {
  FakeGateway fake;
  fake.lack_add_any(true);
  // The first two AddPortMapping requests are answered with a conflict and the third is accepted,
  // hence three recorded calls below.
  fake.conflicts(2);
  auto gateway = loopback_gateway(fake);
  auto port = add_any_port_mapping(gateway, "192.168.1.10", 40123, "Quendari-0123456789ab", 600);
  ASSERT_TRUE(port) << port.error();
  auto adds = fake.calls("AddPortMapping");
  ASSERT_EQ(adds.size(), 3u) << "two conflicts, then the mapping";
  // The answered port has to be the one in the last request, the only request the gateway
  // accepted; the ports of the conflicting attempts must not leak out.
  EXPECT_EQ(adds.back().args["NewExternalPort"], std::to_string(*port));
  EXPECT_GE(*port, 1024);
  for (auto& call : adds) {
    EXPECT_EQ(call.args["NewLeaseDuration"], "600");
    EXPECT_EQ(call.args["NewProtocol"], "TCP");
  }
}

TEST(UpnpClient, RefusalsAndThePermanentLease) {
  FakeGateway fake;
  auto gateway = loopback_gateway(fake);
  EXPECT_FALSE(add_any_port_mapping(gateway, "192.168.1.10", 1, "d", 0));
  EXPECT_FALSE(add_port_mapping(gateway, 5000, "192.168.1.10", 1, "d", 0));
  // Counts calls of every action. The root description was already downloaded by now, so that
  // download is not among them.
  EXPECT_TRUE(fake.calls().empty()) << "a permanent mapping is never asked for";
  fake.refuse_mappings(true);
  EXPECT_FALSE(add_any_port_mapping(gateway, "192.168.1.10", 1, "d", 600));
  EXPECT_FALSE(add_port_mapping(gateway, 5000, "192.168.1.10", 1, "d", 600));
  fake.refuse_mappings(false);
  ASSERT_TRUE(add_port_mapping(gateway, 5000, "192.168.1.10", 1, "d", 600));
  EXPECT_TRUE(delete_port_mapping(gateway, 5000));
  // The first deletion removed the mapping, so the gateway refuses this one. The request is still
  // sent, which is why two deletions are recorded.
  EXPECT_FALSE(delete_port_mapping(gateway, 5000)) << "already gone";
  auto deletes = fake.calls("DeletePortMapping");
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].args["NewExternalPort"], "5000");
  EXPECT_EQ(deletes[0].args["NewProtocol"], "TCP");
}

}  // namespace
}  // namespace quendari::platform::upnp
