#pragma once
// An application without any window: used by tests, by the headless command
// channel and by modes that run no window. Events go to the registered sinks.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app_handle.hpp"

namespace quendari::platform {

class HeadlessWindow : public Window {
 public:
  explicit HeadlessWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  bool is_focused() const override { return focused.load(); }
  Status hide() override { record("hide"); visible = false; return ok(); }
  Status show() override { record("show"); visible = true; return ok(); }
  Status minimize() override { record("minimize"); minimized = true; return ok(); }
  Status unminimize() override { record("unminimize"); minimized = false; return ok(); }
  Status set_focus() override { record("focus"); focused = true; return ok(); }
  Status install_drop_hook() override { record("install_drop_hook"); return ok(); }
  std::atomic<bool> focused{false};
  std::atomic<bool> visible{true};
  std::atomic<bool> minimized{false};
  // Every window request in order: a window test sees what the core asked for.
  std::vector<std::string> calls() const {
    std::lock_guard lock(calls_mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(calls_mutex_);
    calls_.push_back(std::move(call));
  }
  std::string label_;
  mutable std::mutex calls_mutex_;
  std::vector<std::string> calls_;
};

class HeadlessApp : public AppHandle {
 public:
  using EventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(std::string_view label) override;
  void request_exit(int code) override;
  Status post_to_main(std::function<void()> fn) override;

  // Adds a listener that sees every emitted event.
  void add_sink(EventSink sink);
  // Test helpers: a recorded log of events and a fake main window.
  std::shared_ptr<HeadlessWindow> add_window(const std::string& label);
  // The most recent events (at most a few thousand), oldest first.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events();

  // A window the core closed: gone from the application, as a closed window is.
  void remove_window(const std::string& label);
  // The labels create_window was asked for, in order.
  std::vector<std::string> created_windows();

  std::function<void(int)> on_exit_request;

 private:
  std::mutex mutex_;
  std::vector<EventSink> sinks_;
  static constexpr std::size_t kEventLogLimit = 4096;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> log_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  std::vector<std::string> created_;
};

}  // namespace quendari::platform
