/*
 * Runs the host's or the guest's half of the opening handshake under a single time limit. The host
 * sends a greeting and checks the proof computed over it; the guest checks the greeting's magic,
 * answers with the proof and waits for a status byte. The host half ends before that byte, which
 * its caller must still send. A Deadline cancels pending socket operations and turns their errors
 * into the timeout message.
 */
#include "multiplayer/p2p_handshake.hpp"

#include <memory>
#include <string>

#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "multiplayer/link_scope.hpp"

namespace quendari::multiplayer {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// The 8 magic bytes plus two UUIDs of 16 bytes each. It must match what host_side writes, or the
// guest would wait for missing bytes or take the rest for the status.
constexpr std::size_t kGreetingSize = 40;

// Cancels the connection's operations when the limit passes, as long as the
// handshake still runs.
struct Deadline {
  // Both flags are shared with the timer's handler, which may run after this object is gone.
  std::shared_ptr<bool> running = std::make_shared<bool>(true);
  std::shared_ptr<bool> passed = std::make_shared<bool>(false);
  std::shared_ptr<asio::steady_timer> timer;

  Deadline(tcp::socket& connection, std::chrono::milliseconds limit)
      : timer(std::make_shared<asio::steady_timer>(connection.get_executor(), limit)) {
    timer->async_wait([&connection, running = running, passed = passed](error_code ec) {
      // A wait that has already expired can no longer be cancelled, so its handler may still
      // arrive after the destructor; the flag keeps it from touching a connection that may not
      // exist any more.
      if (ec || !*running) return;
      *passed = true;
      error_code ignored;
      connection.cancel(ignored);
    });
  }
  ~Deadline() {
    *running = false;
    timer->cancel();
  }
  Status fail_with(const char* text) const { return fail(*passed ? kHandshakeTimedOut : text); }
};

asio::awaitable<Status> host_side(tcp::socket& connection, const P2pKey& key, const Deadline& deadline) {
  std::string greeting(kHandshakeMagic);
  // Fresh for each connection, so a proof made for one greeting does not fit another.
  greeting += uuid_v4_bytes() + uuid_v4_bytes();
  auto [write_ec, written] = co_await asio::async_write(connection, asio::buffer(greeting), nothrow);
  if (write_ec) co_return deadline.fail_with(kHandshakeHostWriteFailed);
  std::string proof(P2pProof{}.size(), '\0');
  auto [read_ec, read] = co_await asio::async_read(connection, asio::buffer(proof), nothrow);
  if (read_ec) co_return deadline.fail_with(kHandshakeProofMissing);
  // The limit can pass just as the read completes, in which case no error reports it.
  if (*deadline.passed) co_return fail(kHandshakeTimedOut);
  if (!same_proof(handshake_proof(key, greeting), proof)) co_return fail(kHandshakeProofWrong);
  co_return ok();
}

asio::awaitable<Status> guest_side(tcp::socket& connection, const P2pKey& key, const Deadline& deadline) {
  std::string greeting(kGreetingSize, '\0');
  auto [read_ec, read] = co_await asio::async_read(connection, asio::buffer(greeting), nothrow);
  if (read_ec) co_return deadline.fail_with(kHandshakeNoChallenge);
  // Tested before the proof is sent, so a foreign service on that port never receives one.
  if (std::string_view(greeting).substr(0, kHandshakeMagic.size()) != kHandshakeMagic)
    co_return fail(kHandshakeNotOurs);
  const auto proof = handshake_proof(key, greeting);
  auto [write_ec, written] = co_await asio::async_write(connection, asio::buffer(proof), nothrow);
  if (write_ec) co_return deadline.fail_with(kHandshakeGuestWriteFailed);
  unsigned char status = 0;
  auto [status_ec, got] = co_await asio::async_read(connection, asio::buffer(&status, 1), nothrow);
  // A host that rejects the proof or cannot reach its game closes without a status byte, so both
  // cases end here.
  if (status_ec) co_return deadline.fail_with(kHandshakeRefused);
  if (*deadline.passed) co_return fail(kHandshakeTimedOut);
  if (status != kHostReady) co_return fail(kHandshakeNotReady);
  co_return ok();
}

}  // namespace

// The connection and the key are held by reference and must outlive the handshake.
asio::awaitable<Status> p2p_handshake(tcp::socket& connection, const P2pKey& key, HandshakeRole role,
                                      std::chrono::milliseconds limit) {
  Deadline deadline(connection, limit);
  if (role == HandshakeRole::host) co_return co_await host_side(connection, key, deadline);
  co_return co_await guest_side(connection, key, deadline);
}

}  // namespace quendari::multiplayer
