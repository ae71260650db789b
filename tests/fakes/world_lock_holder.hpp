#pragma once
// A real Java process holding a world's session.lock the way the game does,
// on the machine's JDK, until the holder is released or destroyed.
#include <filesystem>
#include <thread>

#include "tests/fakes/temp_dir.hpp"

namespace quendari::fakes {

class WorldLockHolder {
 public:
  // Starts the process and waits (up to 30 s) until it holds the lock;
  // held() says whether it got there.
  explicit WorldLockHolder(const std::filesystem::path& lock_file);
  ~WorldLockHolder();
  WorldLockHolder(const WorldLockHolder&) = delete;
  WorldLockHolder& operator=(const WorldLockHolder&) = delete;

  bool held() const { return held_; }
  // Lets the process go and waits for its end.
  void release();

 private:
  TempDir signals_;  // the ready and release files
  std::thread process_;
  bool held_ = false;
};

}  // namespace quendari::fakes
