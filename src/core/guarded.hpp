#pragma once
// A value behind a mutex. A holder that leaves by an exception marks the value
// broken; later lock() calls then answer an error instead of handing out a value
// in an unknown state, so callers can report their lock-failure text.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "core/result.hpp"

namespace quendari {

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->broken_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // The error text is a placeholder; callers answer their own lock-failure text.
  Result<Guard> lock() {
    if (broken_) return fail("lock poisoned");
    Guard guard(*this);
    if (broken_) return fail("lock poisoned");
    return guard;
  }

  // Test seam: behave as if a holder had failed while holding the lock.
  void mark_broken() { broken_ = true; }
  bool broken() const { return broken_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

}  // namespace quendari
