#include "tests/fakes/fake_server.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "core/build_config.hpp"
#include "core/update_build_config.hpp"
#include "net/download_source.hpp"
#include "net/java_hosts.hpp"
#include "net/online_probe.hpp"
#include "net/trusted_pack_hosts.hpp"
#include "net/trusted_skin_hosts.hpp"
#include "net/url_origin.hpp"

namespace quendari::fakes {
namespace {

using namespace std::chrono_literals;

bool same_text_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A single "bytes=a-b" or "bytes=a-" range.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(std::string_view text) {
  // "bytes=4-9" gives {4, 9} and "bytes=4-" gives 4 with no end. A suffix range such as
  // "bytes=-5", a list with a comma or a number too large for 64 bits gives nullopt.
  if (!text.starts_with("bytes=")) return std::nullopt;
  text.remove_prefix(6);
  auto dash = text.find('-');
  if (dash == std::string_view::npos || text.find(',') != std::string_view::npos) return std::nullopt;
  std::uint64_t first = 0;
  auto a = text.substr(0, dash);
  auto b = text.substr(dash + 1);
  if (a.empty() || std::from_chars(a.data(), a.data() + a.size(), first).ec != std::errc()) return std::nullopt;
  if (b.empty()) return std::make_pair(first, std::optional<std::uint64_t>());
  std::uint64_t last = 0;
  if (std::from_chars(b.data(), b.data() + b.size(), last).ec != std::errc()) return std::nullopt;
  return std::make_pair(first, std::optional<std::uint64_t>(last));
}

}  // namespace

char generated_byte(std::uint64_t offset) {
  // Not periodic on any small block size, so a misplaced piece changes the digest.
  std::uint64_t x = offset * 0x9E3779B97F4A7C15ULL;
  // Offset 1 gives 0x9E, the top byte of the multiplier, and offset 4096 gives 0x77 ^ 1 = 0x76.
  // The product wraps at 64 bits, which is defined for unsigned numbers.
  return static_cast<char>((x >> 56) ^ (offset >> 12));
}

std::string generated_body(std::uint64_t size) {
  std::string body(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) body[i] = generated_byte(i);
  return body;
}

std::string generated_sha1(std::uint64_t size) { return sha1_hex(generated_body(size)); }

std::vector<std::string> default_fake_hosts() {
  std::vector<std::string> hosts(net::ALLOWED_DOWNLOAD_HOSTS.begin(), net::ALLOWED_DOWNLOAD_HOSTS.end());
  hosts.insert(hosts.end(), net::TRUSTED_SKIN_HOSTS.begin(), net::TRUSTED_SKIN_HOSTS.end());
  hosts.insert(hosts.end(), net::TRUSTED_PACK_HOSTS.begin(), net::TRUSTED_PACK_HOSTS.end());
  // Addresses are cut down to their host; one that does not parse or names no host is left out.
  for (auto site : net::PROBE_SITES)
    if (auto parts = net::parse_address(site); parts && parts->host) hosts.push_back(*parts->host);
  for (const char* url : {build::builtin_ai_base_url, build::backup_url, build::relay_url, build::product_site})
    if (auto parts = net::parse_address(url); parts && parts->host) hosts.push_back(*parts->host);
  for (const char* host : {"login.microsoftonline.com", "user.auth.xboxlive.com", "xsts.auth.xboxlive.com",
                           "api.minecraftservices.com", "www.microsoft.com", build::update_host})
    hosts.push_back(host);
  for (auto host : {net::TEMURIN_RELEASE_HOST, net::ZULU_DOWNLOAD_HOST, net::ADOPTIUM_API_HOST}) hosts.emplace_back(host);
  for (const auto& [label, base] : net::ADOPTIUM_MIRRORS)
    if (auto parts = net::parse_address(base); parts && parts->host) hosts.push_back(*parts->host);
  return hosts;
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_text_ci(key, name)) return value;
  return std::nullopt;
}

struct FakeServer::Impl {
  Options options;
  TestPki pki;
  std::unique_ptr<httplib::SSLServer> https;
  std::unique_ptr<httplib::Server> http;
  int https_port = 0;
  int http_port = 0;
  std::vector<std::thread> threads;

  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::map<std::pair<std::string, std::string>, std::deque<Route>> scripts;
  std::vector<LoggedRequest> log;
  std::atomic<bool> stopping{false};

  // Sleeps up to d, returning early (false) once the server is stopping.
  bool nap(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (!stopping.load()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= end) return true;
      // Short slices let a stop be noticed within about 10 ms; a nap of 25 ms sleeps for about 10,
      // 10 and 5.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(10ms, end - now));
    }
    return false;
  }

  void configure(httplib::Server& server, bool tls) {
    // A delayed or stalled answer keeps its worker for the whole wait, so this limits how many can
    // wait at once on each listener.
    server.new_task_queue = [n = options.worker_threads] { return new httplib::ThreadPool(static_cast<size_t>(n)); };
    server.set_keep_alive_timeout(3);
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    server.set_write_timeout(3, 0);
    auto handler = [this, tls](const httplib::Request& req, httplib::Response& res) { answer(req, res, tls); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
  }

  void answer(const httplib::Request& req, httplib::Response& res, bool tls) {
    std::string host = req.get_header_value("Host");
    // "example.com:8443" is cut to "example.com", since routes are keyed without the port; a
    // bracketed IPv6 host is left whole.
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
      host.resize(colon);
    Route route;
    bool found = false;
    std::size_t log_index = 0;
    {
      std::lock_guard lock(mutex);
      LoggedRequest entry{req.method, host, req.path, {}, req.remote_addr, req.remote_port, tls, req.target, req.body};
      for (const auto& [key, value] : req.headers) entry.headers.emplace_back(key, value);
      entry.received = std::chrono::steady_clock::now();
      // An index rather than a pointer, because later requests may make the vector move its
      // entries. Entries are only appended, so it stays valid.
      log_index = log.size();
      log.push_back(std::move(entry));
      // The exact host is tried before the any-host key, and within each key a script before the
      // route. So a route for the exact host hides a script set for any host.
      for (const auto& key : {std::make_pair(host, req.path), std::make_pair(std::string(), req.path)}) {
        if (auto it = scripts.find(key); it != scripts.end() && !it->second.empty()) {
          route = std::move(it->second.front());
          it->second.pop_front();
          found = true;
          break;
        }
        if (auto it = routes.find(key); it != routes.end()) {
          route = it->second;
          found = true;
          break;
        }
      }
    }
    // httplib would otherwise apply the Range itself; ranges are this route's decision.
    const std::string range_header = req.get_header_value("Range");
    const_cast<httplib::Request&>(req).ranges.clear();
    if (!found) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // A stop during the delay answers 503 and leaves the entry's answered time at its default.
    if (route.delay_before_head.count() > 0 && !nap(route.delay_before_head)) {
      res.status = 503;
      return;
    }
    {
      std::lock_guard lock(mutex);
      log[log_index].answered = std::chrono::steady_clock::now();
    }
    res.status = route.status;
    for (const auto& [key, value] : route.headers) res.set_header(key, value);
    if (!route.redirect_to.empty()) {
      if (res.status < 300 || res.status > 399) res.status = 302;
      res.set_header("Location", route.redirect_to);
    }

    const std::uint64_t size = route.generated_size ? *route.generated_size : route.body.size();
    std::uint64_t base = 0;
    std::uint64_t length = size;
    if (route.ranges && !range_header.empty()) {
      auto range = parse_range(range_header);
      if (!range || range->first >= size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      // For "bytes=4-20" of 10 bytes, last is cut to 9, base is 4 and length is 6, and the header
      // reads "bytes 4-9/10".
      std::uint64_t last = std::min(range->second.value_or(size - 1), size - 1);
      base = range->first;
      length = last - base + 1;
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(base) + "-" + std::to_string(last) + "/" + std::to_string(size));
      // Applied after Content-Range is set, so the header still names the full range: a length of
      // 6 with a surplus of -2 sends 4 bytes.
      length = static_cast<std::uint64_t>(static_cast<std::int64_t>(length) + route.range_surplus);
    }
    // An empty body needs no provider unless a claimed length or chunked coding has to reach the
    // client.
    if (length == 0 && !route.announced_length && !route.chunked) return;

    // httplib calls the provider after this handler has returned, so the route must outlive it;
    // copies of the lambda share one.
    auto shared_route = std::make_shared<Route>(std::move(route));
    // Writes the next piece at `offset` of the body; false ends the connection.
    auto write_piece = [this, shared_route, base, length](std::uint64_t offset, httplib::DataSink& sink) -> bool {
      const Route& r = *shared_route;
      // Tested before the end of the body: with 4 real bytes, 10 announced and stall_after 4, the
      // client is left waiting after 4 bytes instead of seeing the connection close at once.
      if (r.stall_after && offset >= *r.stall_after) {
        nap(std::chrono::hours(1));
        return false;
      }
      // Reached when more was announced than exists: 100 claimed and 40 real bytes end the
      // connection after 40.
      if (offset >= length) return false;
      // A tenth of the rate goes out about every 100 ms, so 1000 bytes per second sends 100 at a
      // time. A rate below 10 would give 0, hence the minimum of 1.
      std::uint64_t piece = r.trickle_bytes_per_second ? std::max<std::uint64_t>(1, r.trickle_bytes_per_second / 10)
                                                       : 64 * 1024;
      piece = std::min(piece, length - offset);
      // Ends a piece exactly at the stall point: in a long body, stall_after 100000 sends 65536
      // and then 34464 bytes.
      if (r.stall_after) piece = std::min(piece, *r.stall_after - offset);
      std::string bytes;
      if (r.generated_size) {
        bytes.resize(piece);
        for (std::uint64_t i = 0; i < piece; ++i) bytes[i] = generated_byte(base + offset + i);
      } else {
        bytes = r.body.substr(base + offset, piece);
      }
      if (!sink.write(bytes.data(), bytes.size())) return false;
      if (r.trickle_bytes_per_second && !nap(100ms)) return false;
      return true;
    };
    if (shared_route->chunked) {
      res.set_chunked_content_provider(shared_route->content_type,
                                       [write_piece, length](size_t offset, httplib::DataSink& sink) {
                                         // Must come before write_piece, which returns false at
                                         // the end and would break off the connection without the
                                         // closing chunk.
                                         if (offset >= length) {
                                           sink.done();
                                           return true;
                                         }
                                         return write_piece(offset, sink);
                                       });
    } else {
      const std::uint64_t announced = shared_route->announced_length.value_or(length);
      res.set_content_provider(static_cast<size_t>(announced), shared_route->content_type,
                               [write_piece](size_t offset, size_t, httplib::DataSink& sink) {
                                 return write_piece(offset, sink);
                               });
    }
  }
};

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.options = std::move(options);
  s.pki = make_test_pki(s.options.hosts);
  s.https = std::make_unique<httplib::SSLServer>(s.pki.cert_pem.c_str(), s.pki.key_pem.c_str());
  s.http = std::make_unique<httplib::Server>();
  // This check and the one after binding throw before a thread starts: the destructor does not run
  // for a constructor that throws, and destroying a joinable std::thread ends the program.
  if (!s.https->is_valid()) throw std::runtime_error("fake server: TLS set-up failed");
  s.configure(*s.https, true);
  s.configure(*s.http, false);
  s.https_port = s.https->bind_to_any_port("127.0.0.1");
  s.http_port = s.http->bind_to_any_port("127.0.0.1");
  if (s.https_port <= 0 || s.http_port <= 0) throw std::runtime_error("fake server: cannot bind");
  s.threads.emplace_back([&s] { s.https->listen_after_bind(); });
  s.threads.emplace_back([&s] { s.http->listen_after_bind(); });
  // Stops by itself, so a forgotten or stuck test cannot leave it running.
  s.threads.emplace_back([&s] {
    std::unique_lock lock(s.mutex);
    s.stopped_cv.wait_for(lock, s.options.lifetime, [&] { return s.stopping.load(); });
    lock.unlock();
    // Needed when the lifetime ran out without stop(), so that sleeping handlers wake up then too.
    s.stopping = true;
    s.https->stop();
    s.http->stop();
  });
  while (!s.https->is_running() || !s.http->is_running()) std::this_thread::sleep_for(1ms);
}

FakeServer::~FakeServer() {
  stop();
  for (auto& t : impl_->threads) t.join();
}

void FakeServer::stop() {
  {
    // Setting the flag under the mutex keeps the waiting thread from missing the notification
    // between testing the flag and going to sleep. The call does not wait for the listeners to
    // end.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped_cv.notify_all();
}

void FakeServer::route(std::string host, std::string path, Route route) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(host), std::move(path)}] = std::move(route);
}

void FakeServer::answer_probe_sites(int status) {
  for (auto site : net::PROBE_SITES)
    if (auto parts = net::parse_address(site); parts && parts->host) route(*parts->host, "/", {.status = status});
}

void FakeServer::script(std::string host, std::string path, std::vector<Route> replies) {
  std::lock_guard lock(impl_->mutex);
  // Replaces replies not yet used; an empty list lets the route answer again.
  impl_->scripts[{std::move(host), std::move(path)}] = std::deque<Route>(replies.begin(), replies.end());
}

int FakeServer::https_port() const { return impl_->https_port; }
int FakeServer::http_port() const { return impl_->http_port; }
const TestPki& FakeServer::pki() const { return impl_->pki; }

state::NetOverrides FakeServer::overrides() const {
  state::NetOverrides o;
  for (const auto& host : impl_->options.hosts) {
    o.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(impl_->https_port));
    o.connect_to.push_back(host + ":80:127.0.0.1:" + std::to_string(impl_->http_port));
  }
  o.extra_ca_file = impl_->pki.ca_pem.string();
  return o;
}

std::vector<LoggedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t FakeServer::count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  // Counts over all hosts and both listeners, including requests answered with 404.
  return static_cast<std::size_t>(
      std::count_if(impl_->log.begin(), impl_->log.end(), [&](const LoggedRequest& r) { return r.path == path; }));
}

}  // namespace quendari::fakes
