/*
 * Computes one SHA-1 over bytes handed in order, moving the work to a worker once a body grows
 * past 4 MiB. update() hashes up to that size itself, then fills 1 MiB chunks and queues them for
 * Shared::work(); hex() queues the last partial chunk, closes the queue and waits until the worker
 * is done. One mutex and one condition variable serve both sides for the queue, the spare chunks
 * and the flags.
 */
#include "net/background_sha1.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "net/file_digest.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::net {
namespace {

// Hashed on the calling thread; most game files never get past this.
constexpr std::size_t kInlineBytes = 4 * 1024 * 1024;
constexpr std::size_t kChunkBytes = 1024 * 1024;
// Chunks waiting for the worker before update() waits for it.
constexpr std::size_t kQueuedChunks = 16;

}  // namespace

struct BackgroundSha1::Shared {
  Sha1Stream sha1;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::vector<std::string> spare;  // emptied chunks, kept for reuse
  bool closed = false;     // no more chunks will come
  bool dropped = false;    // the owner is gone: stop
  bool drained = false;    // the worker has hashed everything and left

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return dropped || !queue.empty() || closed; });
      // After closed the queue is still emptied; after dropped the rest is left unhashed.
      if (dropped || (queue.empty() && closed)) break;
      std::string chunk = std::move(queue.front());
      queue.pop_front();
      changed.notify_all();
      // Hashing runs outside the lock so that update() can queue meanwhile. sha1 needs no lock:
      // the caller leaves it alone from the hand-off until drained is set.
      lock.unlock();
      sha1.update(chunk);
      chunk.clear();
      lock.lock();
      spare.push_back(std::move(chunk));
    }
    drained = true;
    changed.notify_all();
  }
};

BackgroundSha1::BackgroundSha1() : shared_(std::make_shared<Shared>()) {}

BackgroundSha1::~BackgroundSha1() {
  // Does not wait for the worker, which keeps Shared alive through its own pointer and leaves at
  // its next look at dropped.
  std::lock_guard lock(shared_->mutex);
  shared_->dropped = true;
  shared_->changed.notify_all();
}

void BackgroundSha1::update(std::string_view bytes) {
  if (!handed_off_) {
    // A first call with 5 MiB hashes 4 MiB here and passes on 1 MiB; exactly 4 MiB would start no
    // worker.
    const std::size_t here = std::min(bytes.size(), kInlineBytes - inline_bytes_);
    shared_->sha1.update(bytes.substr(0, here));
    inline_bytes_ += here;
    bytes.remove_prefix(here);
    if (bytes.empty()) return;
    handed_off_ = true;
    runtime::spawn_blocking([shared = shared_] { shared->work(); });
  }
  while (!bytes.empty()) {
    if (chunk_.capacity() < kChunkBytes) chunk_.reserve(kChunkBytes);
    const std::size_t take = std::min(bytes.size(), kChunkBytes - chunk_.size());
    chunk_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (chunk_.size() < kChunkBytes) break;
    std::unique_lock lock(shared_->mutex);
    // With 16 chunks waiting the caller pauses, which holds the queue at 16 MiB when bytes arrive
    // faster than they are hashed.
    shared_->changed.wait(lock, [&] { return shared_->queue.size() < kQueuedChunks; });
    shared_->queue.push_back(std::move(chunk_));
    chunk_ = std::string();
    if (!shared_->spare.empty()) {
      chunk_ = std::move(shared_->spare.back());
      shared_->spare.pop_back();
    }
    shared_->changed.notify_all();
  }
}

std::string BackgroundSha1::hex() {
  if (handed_off_) {
    std::unique_lock lock(shared_->mutex);
    if (!chunk_.empty()) shared_->queue.push_back(std::move(chunk_));
    shared_->closed = true;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->drained; });
  }
  return shared_->sha1.hex();
}

}  // namespace quendari::net
