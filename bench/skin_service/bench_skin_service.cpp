// Driver of bench/skin_service/run.sh.
//
//   bench_skin_service serve <data dir> <nginx root>
//     Seeds the data folder (a generated skin worn by an offline player, a
//     test agent jar with its digest, the pin set through the test override),
//     starts the local skin service, copies the texture and session bodies to
//     the same paths under <nginx root>, prints "port <p> texture <path>
//     session <path>" and serves until standard input closes.
//
//   bench_skin_service load <port> <path> <requests> <connections>
//     GETs <path> <requests> times over at most <connections> connections,
//     asking for keep-alive and reusing a connection when the server keeps it;
//     prints requests per second and the 99th-percentile latency.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "accounts/auth_agent.hpp"
#include "core/digest_hex.hpp"
#include "accounts/local_skin_service.hpp"
#include "core/offline_uuid.hpp"
#include "accounts/skin_file_io.hpp"
#include "accounts/skin_library.hpp"
#include "accounts/skin_png_check.hpp"
#include "accounts/skin_test_images.hpp"
#include "state/file_safety.hpp"
#include "platform/heap_policy.hpp"

namespace {

using namespace quendari;
using Clock = std::chrono::steady_clock;

int serve(const std::filesystem::path& data_dir, const std::filesystem::path& nginx_root) {
  auto state = std::make_shared<state::AppState>();
  state->data_dir = data_dir;
  const std::string jar = "PK\x03\x04 bench agent";
  (void)state::write_file_atomically(data_dir / "agents/authlib-injector.jar", jar);
  (void)state::write_file_atomically(data_dir / "agents/authlib-injector.sha256", quendari::sha256_hex(jar));
  accounts::override_auth_agent_pin(quendari::sha256_hex(jar));
  const std::string name = "Bench";
  const std::string uuid = offline_uuid(name);
  {
    auto config = state->config.lock();
    (**config).accounts.push_back({"bench-account", "offline", name, uuid, {}, {}, {}});
  }
  accounts::SkinLibrary library;
  auto id = accounts::add_library_skin(*state, library, accounts::testing::skin_png(), "bench", "", "default");
  if (!id) return std::cerr << id.error() << "\n", 1;
  library.assignments["bench-account"] = *id;
  if (!accounts::save_skin_library(data_dir, library)) return 1;

  auto started = accounts::start_local_skin_service(*state, name, uuid, false, true);
  if (!started || !*started) return std::cerr << (started ? "no service" : started.error()) << "\n", 1;
  const std::string& agent = (*started)->jvm_args.at(0);
  const int port = std::stoi(agent.substr(agent.find("=http://127.0.0.1:") + 18));

  const std::string texture = *accounts::check_skin_png(accounts::testing::skin_png());
  const std::string texture_path = "/textures/" + quendari::sha256_hex(texture);
  const std::string session_path = "/sessionserver/session/minecraft/profile/" + uuid;
  // nginx serves what our service serves: fetch our own bodies once.
  auto fetch = [&](const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const std::string request = "GET " + path + " HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::string reply;
    char block[65536];
    for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;) reply.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    return reply.substr(reply.find("\r\n\r\n") + 4);
  };
  (void)state::write_file_atomically(nginx_root / texture_path.substr(1), fetch(texture_path));
  (void)state::write_file_atomically(nginx_root / session_path.substr(1), fetch(session_path));
  std::cout << "port " << port << " texture " << texture_path << " session " << session_path << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

// One connection's worth of requests; answers false when the server misbehaved.
struct Worker {
  int port;
  std::string request;
  std::vector<double> latencies_ms;
  int fd = -1;
  std::string buffer;

  bool connect_once() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  void drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    buffer.clear();
  }
  // One request: connect when needed, send, read head and body by Content-Length.
  bool once() {
    const auto start = Clock::now();
    if (fd < 0 && !connect_once()) return false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return false;
    char block[65536];
    std::size_t head_end = std::string::npos;
    std::size_t need = 0;
    for (;;) {
      if (head_end == std::string::npos && (head_end = buffer.find("\r\n\r\n")) != std::string::npos) {
        const auto at = buffer.find("Content-Length: ");
        need = head_end + 4 + std::stoul(buffer.substr(at + 16));
      }
      if (head_end != std::string::npos && buffer.size() >= need) break;
      const ssize_t n = ::recv(fd, block, sizeof block, 0);
      if (n <= 0) return false;
      buffer.append(block, static_cast<std::size_t>(n));
    }
    const bool closes = buffer.substr(0, head_end).find("Connection: close") != std::string::npos;
    buffer.erase(0, need);
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (closes) drop();
    return true;
  }
};

int load(int port, const std::string& path, int requests, int connections) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  std::atomic<int> left{requests};
  std::atomic<int> failures{0};
  std::vector<Worker> workers(static_cast<std::size_t>(connections), Worker{port, request, {}, -1, {}});
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (auto& worker : workers)
    threads.emplace_back([&] {
      while (left.fetch_sub(1) > 0)
        if (!worker.once()) {
          ++failures;
          worker.drop();
        }
      worker.drop();
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& w : workers) all.insert(all.end(), w.latencies_ms.begin(), w.latencies_ms.end());
  std::sort(all.begin(), all.end());
  const double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  std::cout << fmt::format("{:.0f} {:.3f} {}\n", static_cast<double>(all.size()) / seconds, p99, failures.load());
  return failures.load() == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  quendari::platform::use_heap_policy();  // as the launcher does at start-up
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "serve") return serve(args[1], args[2]);
  if (args.size() == 5 && args[0] == "load") return load(std::stoi(args[1]), args[2], std::stoi(args[3]), std::stoi(args[4]));
  std::cerr << "usage: bench_skin_service serve <data dir> <nginx root> | load <port> <path> <requests> <connections>\n";
  return 64;
}
