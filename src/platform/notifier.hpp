#pragma once
// Desktop notifications: the shell's notification service, registered as a
// managed state of type Notifier. A missing notification daemon is a failed
// show, which callers ignore.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quendari::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status show(const std::string& title, const std::string& body) = 0;
};

// The desktop's notification service (libnotify).
std::shared_ptr<Notifier> make_desktop_notifier();

// Test double: keeps every notification it is asked to show.
class RecordingNotifier : public Notifier {
 public:
  Status show(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(title, body);
    if (fail_next) return fail("notification service unavailable");
    return ok();
  }
  std::vector<std::pair<std::string, std::string>> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  bool fail_next = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> shown_;
};

}  // namespace quendari::platform
