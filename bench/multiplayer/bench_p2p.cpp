// The peer-to-peer benchmark's driver, one role per process:
//   bench_p2p game               a game on 127.0.0.1: each connection's first
//                                byte picks sink ('S': read to the end, answer
//                                "K") or echo ('E': send back every byte)
//   bench_p2p host <game> <token>   the host task on 127.0.0.1 for that game
//   bench_p2p guest <host> <token>  the guest entry for a host on 127.0.0.1
//   bench_p2p load <port> bulk|rtt|conns   one measurement, printed on stdout
// Serving roles print "port N" and run until their standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "multiplayer/p2p_guest_entry.hpp"
#include "multiplayer/p2p_host.hpp"

namespace {

using namespace quendari;
using namespace quendari::multiplayer;
using Clock = std::chrono::steady_clock;

// 1 GiB, a whole multiple of kBulkWrite: 2^30 / 65,536 = 16,384 writes. load_bulk counts in whole
// blocks, so a total that is not a multiple would send more than this number says.
constexpr std::uint64_t kBulkBytes = 1ull << 30;
constexpr std::size_t kBulkWrite = 64 * 1024;
constexpr int kRoundTrips = 20000;
constexpr int kConnections = 500;
constexpr std::size_t kSmall = 64;

// Answers a connected descriptor that the caller must close, or -1 when the connect fails, in
// which case the socket is already closed here.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  // Without this, Nagle's algorithm may hold back a small write until earlier data is
  // acknowledged, and the 64-byte round trips would measure that wait.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// One send may take only part of the data, so the loop advances past what was accepted until
// nothing is left. MSG_NOSIGNAL turns a closed peer into a false answer instead of a SIGPIPE that
// would end the process.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size) {
    const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Succeeds only with exactly `size` bytes; an error or the peer's end of stream before that
// answers false.
bool recv_all(int fd, char* data, std::size_t size) {
  while (size) {
    const auto n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Owns `fd` and closes it on each way out. It runs on a thread of its own, so blocking reads here
// hold up no other connection.
void serve_game_connection(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<char> block(256 * 1024);
  char mode = 0;
  if (!recv_all(fd, &mode, 1)) return (void)::close(fd);
  if (mode == 'S') {
    // Ends when the client shuts down its sending side. The other direction is still open, so "K"
    // tells the client that the stream was read to its end.
    while (::recv(fd, block.data(), block.size(), 0) > 0) {
    }
    send_all(fd, "K", 1);
  } else {
    // Any first byte other than 'S' lands here. Each chunk goes back as it arrives, whatever its
    // size, so the client must gather its full reply itself.
    for (;;) {
      const auto n = ::recv(fd, block.data(), block.size(), 0);
      if (n <= 0 || !send_all(fd, block.data(), static_cast<std::size_t>(n))) break;
    }
  }
  ::close(fd);
}

int run_game() {
  auto listener = bind_listener("127.0.0.1", 0);
  if (!listener) return 1;
  std::printf("port %u\n", listener->port());
  // Standard output is fully buffered when it is a pipe, so without the flush a reader would wait
  // for the port while this process waits on its input.
  std::fflush(stdout);
  const int fd = listener->release();
  // The accept loop has no end of its own; it is detached and stops with the process once main
  // returns. `fd` is captured by value because the thread may outlive this frame.
  std::thread([fd] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) std::thread(serve_game_connection, client).detach();
    }
  }).detach();
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

// 28,800 seconds is eight hours, counted from the moment of the call.
Invite bench_invite(std::uint16_t port, const std::string& token) {
  return Invite{1, "p2p", "", "", token, "127.0.0.1", port, unix_secs_now() + 28'800, "bench"};
}

int run_host(std::uint16_t game_port, const std::string& token) {
  NetworkThread network;
  auto listener = bind_listener("127.0.0.1", 0);
  auto key = p2p_key(token);
  if (!listener || !key) return 1;
  // Read now because the listener is moved into the inputs below.
  const auto port = listener->port();
  // Both watches start as false. Only the stop one is set in this function, after standard input
  // closes.
  auto [stop_sender, stop] = runtime::make_watch(false);
  auto [exit_sender, exit_signal] = runtime::make_watch(false);
  P2pHostInputs inputs{std::move(*listener), *key, game_port, unix_secs_now() + 28'800,
                       std::make_shared<runtime::FifoSemaphore>(p2p_host_permits(20)), std::nullopt,
                       std::move(exit_signal), make_active_flag(), std::move(stop)};
  auto task = start_p2p_host(network, std::move(inputs), P2pSettings{});
  std::printf("port %u\n", port);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  // The stop is signalled before the wait, which is bounded at 8 seconds. `network` is declared
  // first and so destroyed last, after the task that was started on it.
  stop_sender.set(true);
  task.wait_finished(std::chrono::seconds(8));
  return 0;
}

int run_guest(std::uint16_t host_port, const std::string& token) {
  NetworkThread network;
  auto listener = LoopbackListener::open();
  if (!listener) return 1;
  // As in run_host, the port is taken before the listener is moved away.
  const auto port = listener->port();
  auto [stop_sender, stop] = runtime::make_watch(false);
  P2pGuestInputs inputs{std::move(*listener), bench_invite(host_port, token),
                        std::make_shared<runtime::FifoSemaphore>(kGuestEntryPermits), std::move(stop),
                        make_active_flag()};
  auto task = start_p2p_guest_entry(network, std::move(inputs), P2pSettings{});
  std::printf("port %u\n", port);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  stop_sender.set(true);
  task.wait_finished(std::chrono::seconds(8));
  return 0;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The clock covers the connect, the whole upload and the wait for the answer, so data still
// sitting in socket buffers is not counted as delivered. Prints seconds.
int load_bulk(std::uint16_t port) {
  std::vector<char> block(kBulkWrite, 'x');
  const auto start = Clock::now();
  const int fd = connect_to(port);
  if (fd < 0 || !send_all(fd, "S", 1)) return 1;
  for (std::uint64_t sent = 0; sent < kBulkBytes; sent += kBulkWrite)
    if (!send_all(fd, block.data(), block.size())) return 1;
  ::shutdown(fd, SHUT_WR);
  // The shutdown above ends the sink's read loop; without it both sides would wait for each other
  // here.
  char ack = 0;
  if (!recv_all(fd, &ack, 1) || ack != 'K') return 1;
  ::close(fd);
  std::printf("%.4f\n", seconds_since(start));
  return 0;
}

// One request is in flight at a time on a single connection. The connect and the mode byte stay
// outside the timed part.
int load_round_trips(std::uint16_t port) {
  const int fd = connect_to(port);
  char buffer[kSmall];
  std::memset(buffer, 'r', sizeof buffer);
  if (fd < 0 || !send_all(fd, "E", 1)) return 1;
  std::vector<double> micros;
  micros.reserve(kRoundTrips);
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto start = Clock::now();
    if (!send_all(fd, buffer, sizeof buffer) || !recv_all(fd, buffer, sizeof buffer)) return 1;
    micros.push_back(seconds_since(start) * 1e6);
  }
  ::close(fd);
  std::sort(micros.begin(), micros.end());
  // On the sorted samples these are the median and the 99th percentile in microseconds: with
  // 20,000 samples, indices 10,000 and 19,800.
  std::printf("%.2f %.2f\n", micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
  return 0;
}

// Opens, uses and closes the connections one after another, and prints the total seconds for all
// 500, not the time for one.
int load_connections(std::uint16_t port) {
  char buffer[kSmall];
  std::memset(buffer, 'c', sizeof buffer);
  buffer[0] = 'E';
  const auto start = Clock::now();
  for (int i = 0; i < kConnections; ++i) {
    const int fd = connect_to(port);
    char back[kSmall];
    // The game takes the first byte as its mode and echoes the other 63.
    if (fd < 0 || !send_all(fd, buffer, sizeof buffer) || !recv_all(fd, back, sizeof back - 1)) return 1;
    ::close(fd);
  }
  std::printf("%.4f\n", seconds_since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A missing argument makes at() throw and a non-numeric one makes stoul throw; the catch below
  // turns both into exit status 1.
  auto number = [&](std::size_t i) { return static_cast<std::uint16_t>(std::stoul(args.at(i))); };
  try {
    if (args.size() == 1 && args[0] == "game") return run_game();
    if (args.size() == 3 && args[0] == "host") return run_host(number(1), args[2]);
    if (args.size() == 3 && args[0] == "guest") return run_guest(number(1), args[2]);
    if (args.size() == 3 && args[0] == "load") {
      if (args[2] == "bulk") return load_bulk(number(1));
      if (args[2] == "rtt") return load_round_trips(number(1));
      if (args[2] == "conns") return load_connections(number(1));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_p2p: %s\n", e.what());
    return 1;
  }
  // An unknown role, a wrong argument count or an unknown load kind falls through to here and
  // exits with 2, apart from the 1 of a failed run.
  std::fprintf(stderr, "usage: bench_p2p game | host <game> <token> | guest <host> <token> | load <port> bulk|rtt|conns\n");
  return 2;
}
