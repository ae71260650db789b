#pragma once
// A home router's UPnP side on loopback: the root description of an Internet
// gateway and the SOAP actions of its WAN IP connection (status, external
// address, AddAnyPortMapping, AddPortMapping, DeletePortMapping) over
// cpp-httplib, with a table of mappings. Faults are scripted; every action's
// arguments are logged. An SSDP responder answers M-SEARCH on
// 239.255.255.250:1900 with the description's address (for tests inside a
// network namespace of their own).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quendari::fakes {

struct GatewayCall {
  std::string action;
  std::map<std::string, std::string> args;  // NewExternalPort, NewLeaseDuration, ...
};

class FakeGateway {
 public:
  // Listens on `address` (127.0.0.1 unless a namespace test picks another).
  explicit FakeGateway(const std::string& address = "127.0.0.1");
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  int port() const;
  std::string root_description_url() const;

  // Faults.
  void set_external_address(std::string address);  // "" answers a fault
  void refuse_mappings(bool on);                   // Add*PortMapping answer 501
  void conflicts(int count);                       // the next `count` AddPortMapping answer 718
  void lack_add_any(bool on);                      // AddAnyPortMapping answers 401
  void stall(const std::string& action, std::chrono::milliseconds delay);  // answer that action late
  void stop_answering_searches(bool on);

  std::vector<GatewayCall> calls() const;
  std::vector<GatewayCall> calls(const std::string& action) const;
  std::size_t searches_answered() const;

  // Starts the SSDP responder on every address of the namespace.
  void answer_searches();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quendari::fakes
