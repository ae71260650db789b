/*
 * Plays a UPnP router in memory. A control POST is split into its action and arguments, logged,
 * held back if that action has a stall set, and then answered by act() from the mapping table and
 * the fault switches. The HTTP handlers, the search thread and the test's thread share one Impl,
 * whose mutex guards the switches, the log and the table. The search responder runs only after
 * answer_searches(), and its replies point clients at the description served over HTTP. The
 * destructor wakes stalled answers before it joins the threads.
 */
#include "tests/fakes/fake_gateway.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

namespace quendari::fakes {
namespace {

// Must stay equal to the WANIPConnection service type in the root description, because the answers
// carry it as their XML namespace.
constexpr const char* kServiceType = "urn:schemas-upnp-org:service:WANIPConnection:2";

// The control URL of the WANIPConnection service has to match the path the constructor registers
// for POST. The other paths named here have no handler, so asking for them gives a 404.
std::string root_description() {
  return R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType>
<friendlyName>Loopback gateway</friendlyName>
<UDN>uuid:6c8a0f4e-3f1d-4b8e-9f1a-2d9a5c1e7b40</UDN>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:2</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)";
}

// The body goes in unescaped, so callers pass finished XML.
std::string envelope(const std::string& body) {
  return R"(<?xml version="1.0"?>)"
         R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" )"
         R"(s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>)" +
         body + "</s:Body></s:Envelope>";
}

// For GetExternalIPAddress the element becomes u:GetExternalIPAddressResponse. The members are
// inserted as they are, and an empty string gives a response without any.
std::string answer(const std::string& action, const std::string& members) {
  return envelope(fmt::format(R"(<u:{0}Response xmlns:u="{1}">{2}</u:{0}Response>)", action, kServiceType, members));
}

// Callers send this with HTTP status 500, as SOAP 1.1 does for faults. The UPnP code, such as 718,
// travels inside the detail element.
std::string fault(int code, const std::string& text) {
  return envelope(fmt::format(
      R"(<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>)"
      R"(<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>{}</errorCode>)"
      R"(<errorDescription>{}</errorDescription></UPnPError></detail></s:Fault>)",
      code, text));
}

// The text of every <NewX>value</NewX> member of the request.
std::map<std::string, std::string> soap_arguments(const std::string& body) {
  // A plain text scan rather than an XML parse: <NewExternalPort>25565</NewExternalPort> gives
  // NewExternalPort -> 25565. Values keep their XML escapes, a repeated name keeps its last value,
  // and a tag that is never closed ends the scan with what was found so far.
  std::map<std::string, std::string> args;
  std::size_t at = 0;
  while ((at = body.find("<New", at)) != std::string::npos) {
    const auto name_end = body.find('>', at);
    if (name_end == std::string::npos) break;
    std::string name = body.substr(at + 1, name_end - at - 1);
    if (name.ends_with('/')) {  // an empty member
      args[name.substr(0, name.size() - 1)] = "";
      at = name_end;
      continue;
    }
    const auto close = body.find("</" + name + ">", name_end);
    if (close == std::string::npos) break;
    args[name] = body.substr(name_end + 1, close - name_end - 1);
    // Going on from the closing tag is enough, since "</New" does not match "<New".
    at = close;
  }
  return args;
}

// The header looks like "urn:...:WANIPConnection:2#AddPortMapping", quotes included. The part
// after the hash is taken and trailing quotes and spaces are cut. Without a hash the action is
// empty, which act() answers with 401.
std::string action_of(const httplib::Request& request) {
  auto header = request.get_header_value("SOAPAction");
  const auto hash = header.find('#');
  if (hash == std::string::npos) return {};
  auto action = header.substr(hash + 1);
  while (!action.empty() && (action.back() == '"' || action.back() == ' ')) action.pop_back();
  return action;
}

}  // namespace

struct FakeGateway::Impl {
  httplib::Server server;
  std::string address;
  int port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  // Signalled once, by the destructor, to end stalls early.
  std::condition_variable stopping_changed;
  bool stopping = false;
  std::string external_address = "203.0.113.7";
  bool refuse = false;
  // Counts down by one for each AddPortMapping turned away with 718; at 0 the table alone decides.
  int conflicts_left = 0;
  bool lack_add_any = false;
  bool silent_searches = false;
  std::map<std::string, std::chrono::milliseconds> stalls;
  std::vector<GatewayCall> log;
  std::map<int, std::string> mappings;  // external port -> internal client:port

  int ssdp_fd = -1;
  std::thread ssdp_thread;
  std::atomic<std::size_t> searches{0};

  // Waits as the script says, cut short when the gateway goes away.
  void wait_stall(const std::string& action) {
    // The wait gives the mutex up while it sleeps, so other requests and the test's own calls go
    // on during a stall.
    std::unique_lock lock(mutex);
    auto it = stalls.find(action);
    if (it == stalls.end()) return;
    stopping_changed.wait_for(lock, it->second, [this] { return stopping; });
  }

  // Returns the HTTP status and the SOAP body. The lock is held for the whole action, so looking a
  // port up and storing it are one step for concurrent requests.
  std::pair<int, std::string> act(const std::string& action, const std::map<std::string, std::string>& args) {
    std::lock_guard lock(mutex);
    if (action == "GetStatusInfo")
      return {200, answer(action, "<NewConnectionStatus>Connected</NewConnectionStatus>"
                                  "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError><NewUptime>1</NewUptime>")};
    if (action == "GetExternalIPAddress") {
      if (external_address.empty()) return {500, fault(501, "ActionFailed")};
      return {200, answer(action, "<NewExternalIPAddress>" + external_address + "</NewExternalIPAddress>")};
    }
    // A missing argument reads as an empty string, which atoi below turns into port 0.
    auto value = [&](const char* key) {
      auto it = args.find(key);
      return it == args.end() ? std::string() : it->second;
    };
    const std::string target = value("NewInternalClient") + ":" + value("NewInternalPort");
    // A missing action is checked before a refusal, so with both switches on the answer is 401,
    // not 501.
    if (action == "AddAnyPortMapping") {
      if (lack_add_any) return {500, fault(401, "Invalid Action")};
      if (refuse) return {500, fault(501, "ActionFailed")};
      // Port 0 asks for any free one and becomes 1025. A port held by another target moves on by
      // the same formula: 25565 becomes 26590, and 65535 becomes 6560. Results stay within 1025 to
      // 61024. A port already mapped to the same target is kept, so a renewal gets its old port
      // back.
      int port = std::atoi(value("NewExternalPort").c_str());
      while (port == 0 || (mappings.contains(port) && mappings[port] != target)) port = port % 60000 + 1025;
      mappings[port] = target;
      return {200, answer(action, fmt::format("<NewReservedPort>{}</NewReservedPort>", port))};
    }
    if (action == "AddPortMapping") {
      // A refusal comes before the countdown, so it uses up none of the scripted conflicts.
      if (refuse) return {500, fault(501, "ActionFailed")};
      if (conflicts_left > 0) {
        --conflicts_left;
        return {500, fault(718, "ConflictInMappingEntry")};
      }
      const int port = std::atoi(value("NewExternalPort").c_str());
      // Repeating a mapping for the same client and port succeeds, as a lease renewal needs; only
      // a different target conflicts.
      if (mappings.contains(port) && mappings[port] != target) return {500, fault(718, "ConflictInMappingEntry")};
      mappings[port] = target;
      return {200, answer(action, "")};
    }
    if (action == "DeletePortMapping") {
      // erase() returns how many entries it removed, so 0 means nothing was mapped on that port.
      if (!mappings.erase(std::atoi(value("NewExternalPort").c_str()))) return {500, fault(714, "NoSuchEntryInArray")};
      return {200, answer(action, "")};
    }
    return {500, fault(401, "Invalid Action")};
  }

  void ssdp_loop() {
    char block[2048];
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      pollfd entry{ssdp_fd, POLLIN, 0};
      // The short time-out brings the loop back to the stopping flag about every 50 ms, which
      // bounds how long the destructor waits for this thread.
      if (::poll(&entry, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const auto n = ::recvfrom(ssdp_fd, block, sizeof block, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      std::string request(block, static_cast<std::size_t>(n));
      if (!request.starts_with("M-SEARCH")) continue;
      std::string search_target = "upnp:rootdevice";
      // The match starts at the line feed, so the value begins 4 characters on and runs to the
      // next carriage return. It is echoed in ST and USN; a search without the header is answered
      // as upnp:rootdevice.
      if (auto st = request.find("\nST:"); st != std::string::npos) {
        auto end = request.find('\r', st);
        search_target = request.substr(st + 4, end - st - 4);
        while (search_target.starts_with(' ')) search_target.erase(0, 1);
      }
      {
        std::lock_guard lock(mutex);
        // The datagram has been read by now, so a silenced search is lost and not answered later.
        if (silent_searches) continue;
      }
      const auto reply = fmt::format(
          "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: {0}\r\n"
          "USN: uuid:6c8a0f4e-3f1d-4b8e-9f1a-2d9a5c1e7b40::{0}\r\nEXT:\r\nSERVER: Linux UPnP/1.1 Loopback/1.0\r\n"
          "LOCATION: http://{1}:{2}/rootDesc.xml\r\n\r\n",
          search_target, address, port);
      ::sendto(ssdp_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
      // Counted after the reply is sent, so searches dropped above do not show up in
      // searches_answered().
      ++searches;
    }
  }
};

FakeGateway::FakeGateway(const std::string& address) : impl_(std::make_shared<Impl>()) {
  auto& s = *impl_;
  s.address = address;
  s.server.Get("/rootDesc.xml", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(root_description(), "text/xml; charset=\"utf-8\"");
  });
  // Captures a raw pointer because the Impl owns the server that owns this handler; a shared one
  // would keep the Impl alive for ever.
  s.server.Post("/ctl/IPConn", [raw = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    const auto action = action_of(req);
    auto args = soap_arguments(req.body);
    {
      std::lock_guard lock(raw->mutex);
      // Logged before the stall, so a test can see a call whose answer is still held back.
      raw->log.push_back({action, args});
    }
    raw->wait_stall(action);
    auto [status, body] = raw->act(action, args);
    res.status = status;
    res.set_content(body, "text/xml; charset=\"utf-8\"");
  });
  // Binding comes before the thread starts, so the port is known to everything that runs later.
  s.port = s.server.bind_to_any_port(address);
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag is set under the mutex so that a handler about to wait cannot miss the wake-up. Stalls
// must end before the server thread is joined, and the socket is closed only after the search
// thread has stopped polling it.
FakeGateway::~FakeGateway() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_changed.notify_all();
  impl_->server.stop();
  impl_->thread.join();
  if (impl_->ssdp_thread.joinable()) impl_->ssdp_thread.join();
  if (impl_->ssdp_fd >= 0) ::close(impl_->ssdp_fd);
}

int FakeGateway::port() const { return impl_->port; }
std::string FakeGateway::root_description_url() const {
  return fmt::format("http://{}:{}/rootDesc.xml", impl_->address, impl_->port);
}

// An empty address makes GetExternalIPAddress answer fault 501.
void FakeGateway::set_external_address(std::string address) {
  std::lock_guard lock(impl_->mutex);
  impl_->external_address = std::move(address);
}
void FakeGateway::refuse_mappings(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->refuse = on;
}
void FakeGateway::conflicts(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->conflicts_left = count;
}
void FakeGateway::lack_add_any(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->lack_add_any = on;
}
// The delay stays in force for each later call of the action; zero ends it.
void FakeGateway::stall(const std::string& action, std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->stalls[action] = delay;
}
void FakeGateway::stop_answering_searches(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->silent_searches = on;
}

std::vector<GatewayCall> FakeGateway::calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

// Filters the copy returned by calls(), so the lock is not held while it searches.
std::vector<GatewayCall> FakeGateway::calls(const std::string& action) const {
  std::vector<GatewayCall> out;
  for (auto& call : calls())
    if (call.action == action) out.push_back(call);
  return out;
}

std::size_t FakeGateway::searches_answered() const { return impl_->searches.load(); }

// To be called at most once per gateway, since the destructor joins one thread and closes one
// socket.
void FakeGateway::answer_searches() {
  auto& s = *impl_;
  s.ssdp_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(s.ssdp_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(1900);
  // Bound to the wildcard address so that datagrams sent to the multicast group arrive here; the
  // group itself is joined on the interface that has the gateway's address.
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(s.ssdp_fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  ip_mreq group{};
  ::inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
  ::inet_pton(AF_INET, s.address.c_str(), &group.imr_interface);
  ::setsockopt(s.ssdp_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
  // Started last, because the loop reads the socket descriptor without a lock.
  s.ssdp_thread = std::thread([&s] { s.ssdp_loop(); });
}

}  // namespace quendari::fakes
