#pragma once
// A permit of a shared FIFO semaphore kept together with the semaphore, so
// the permit can never outlive what it was taken from.
#include <memory>

#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

struct HeldPermit {
  std::shared_ptr<runtime::FifoSemaphore> semaphore;
  runtime::FifoSemaphore::Permit permit;
};

}  // namespace quendari::multiplayer
