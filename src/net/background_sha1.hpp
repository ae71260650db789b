#pragma once
// The SHA-1 of a body as it streams in. Small bodies are hashed on the spot;
// past the first few MiB the hashing moves to a worker, so a large download
// receives, hashes and writes at the same time instead of one after another.
#include <memory>
#include <string>
#include <string_view>

namespace quendari::net {

class BackgroundSha1 {
 public:
  BackgroundSha1();
  ~BackgroundSha1();  // an unfinished computation is dropped
  BackgroundSha1(const BackgroundSha1&) = delete;
  BackgroundSha1& operator=(const BackgroundSha1&) = delete;

  // Bytes in order; waits only when the worker is far behind.
  void update(std::string_view bytes);
  // 40 lower-case hex characters; ends the computation.
  std::string hex();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::string chunk_;  // bytes gathered for the worker
  bool handed_off_ = false;
  std::size_t inline_bytes_ = 0;
};

}  // namespace quendari::net
