/*
 * Runs one lazily started thread around an io_context and opens loopback listeners for tasks to
 * serve. The first context() call starts the thread, and a work guard keeps it running while idle.
 * Other threads may hold the lifeline longer than the NetworkThread; its mutex-guarded pointer is
 * cleared before the context goes, which turns later posts into no-ops.
 */
#include "multiplayer/network_thread.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "core/system_error.hpp"
#include "platform/runtime/runtime_thread.hpp"

namespace quendari::multiplayer {

namespace asio = boost::asio;

struct NetworkThread::Impl {
  asio::io_context context;
  std::once_flag started;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
  std::shared_ptr<NetworkLifeline> lifeline = std::make_shared<NetworkLifeline>();
};

void NetworkLifeline::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  // asio::post does not run the work inline, so the mutex is not held while the work executes.
  if (context_) asio::post(*context_, std::move(work));
}

NetworkThread::NetworkThread() : impl_(std::make_unique<Impl>()) { impl_->lifeline->context_ = &impl_->context; }

NetworkThread::~NetworkThread() {
  {
    // Taking the lock waits out a post in progress; afterwards nothing can reach the context
    // through the lifeline.
    std::lock_guard lock(impl_->lifeline->mutex_);
    impl_->lifeline->context_ = nullptr;
  }
  // Not joinable means context() was never called and there is no thread to stop.
  if (!impl_->thread.joinable()) return;
  impl_->work.reset();
  impl_->context.stop();
  impl_->thread.join();
}

asio::io_context& NetworkThread::context() {
  std::call_once(impl_->started, [this] {
    impl_->work.emplace(impl_->context.get_executor());
    impl_->thread = std::thread([this] {
      runtime::mark_runtime_thread();
      for (;;) {
        try {
          impl_->context.run();
          return;
        } catch (...) {
          // A handler's escaped exception must not end the transports of every room.
        }
      }
    });
  });
  return impl_->context;
}

// Before the thread starts its id is the default one, which no running thread has, so the answer
// is false.
bool NetworkThread::on_this_thread() const { return impl_->thread.get_id() == std::this_thread::get_id(); }

std::shared_ptr<NetworkLifeline> NetworkThread::lifeline() const { return impl_->lifeline; }

Result<LoopbackListener> LoopbackListener::open() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(last_system_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port was left at 0, so bind picks a free one and getsockname writes it back into the
  // address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Read before close, which may overwrite errno.
    auto error = last_system_error();
    ::close(fd);
    return fail(error);
  }
  return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor; port()
// still answers.
int LoopbackListener::release() { return std::exchange(fd_, -1); }

}  // namespace quendari::multiplayer
