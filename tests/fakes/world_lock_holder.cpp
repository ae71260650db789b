/*
 * Runs a Java child on a background thread and signals through two files in a temporary directory:
 * the constructor polls for "ready", while release() writes "release" and joins.
 */
#include "tests/fakes/world_lock_holder.hpp"

#include <chrono>

#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::fakes {

WorldLockHolder::WorldLockHolder(const std::filesystem::path& lock_file) {
  // Captures copies, since the thread can outlive the constructor's arguments.
  process_ = std::thread([lock_file, signals = signals_.path()] {
    run_child({QUENDARI_JAVA, "-jar", QUENDARI_WORLD_LOCK_HOLDER_JAR, lock_file.string(), (signals / "ready").string(),
               (signals / "release").string()},
              current_environment());
  });
  for (int i = 0; i < 600 && !std::filesystem::exists(signals_ / "ready"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  held_ = std::filesystem::exists(signals_ / "ready");
}

void WorldLockHolder::release() {
  // Makes the destructor's call harmless after an explicit release().
  if (!process_.joinable()) return;
  write_file(signals_ / "release", "go");
  process_.join();
}

WorldLockHolder::~WorldLockHolder() { release(); }

}  // namespace quendari::fakes
