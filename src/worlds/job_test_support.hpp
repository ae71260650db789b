#pragma once
// Following file jobs in tests: the job-progress events of one application,
// waited for until a job reports its end.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/headless_app.hpp"
#include "state/jobs.hpp"

namespace quendari::worlds::testing {

class JobEvents {
 public:
  explicit JobEvents(platform::HeadlessApp& app) {
    app.add_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      if (name != "job-progress") return;
      std::lock_guard lock(mutex_);
      events_.push_back(nlohmann::json::parse(payload.dump()));
      changed_.notify_all();
    });
  }
  // The job's final event, or null when it has not ended in time.
  nlohmann::json wait_done(const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    nlohmann::json done;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (e["id"] == id && e["done"] == true) done = e;
      }
      return !done.is_null();
    });
    return done;
  }
  // The labels of the job's events in order.
  std::vector<std::string> labels(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (e["id"] == id && (out.empty() || out.back() != e["label"])) out.push_back(e["label"]);
    }
    return out;
  }
  // The job's events in order.
  std::vector<nlohmann::json> all(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& e : events_) {
      if (e["id"] == id) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
};

// Cancels one job when it reports the given step. The sink owns everything it
// touches: the job's thread may still be running it after the test has ended.
class CancelAtStep {
 public:
  CancelAtStep(platform::HeadlessApp& app, std::shared_ptr<state::AppState> state, std::string label) {
    app.add_sink([shared = shared_, state = std::move(state), label = std::move(label)](
                     const std::string&, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(shared->mutex);
      if (payload["label"] == label && !shared->job.empty()) (void)state::cancel_job(*state, shared->job);
    });
  }
  void arm(const std::string& job_id) {
    std::lock_guard lock(shared_->mutex);
    shared_->job = job_id;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::string job;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quendari::worlds::testing
