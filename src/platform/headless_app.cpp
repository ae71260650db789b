/*
 * Keeps windows, event sinks and a bounded event log in memory, guarded by one mutex. emit logs an
 * event and passes it to the sinks; the other methods add to these lists or return copies of their
 * contents.
 */
#include "platform/headless_app.hpp"

#include "platform/runtime/runtime.hpp"

namespace quendari::platform {

Status HeadlessApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::vector<EventSink> sinks;
  {
    std::lock_guard lock(mutex_);
    // Only the recent past is kept: a long headless run must not grow without end.
    if (log_.size() >= kEventLogLimit) log_.erase(log_.begin(), log_.begin() + kEventLogLimit / 2);
    log_.emplace_back(std::string(event), payload);
    sinks = sinks_;
  }
  // Runs on a copy with the mutex released, so a sink may call back into the application without
  // deadlock.
  for (auto& sink : sinks) sink(std::string(event), payload);
  return ok();
}

std::shared_ptr<Window> HeadlessApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

Result<std::shared_ptr<Window>> HeadlessApp::create_window(std::string_view label) {
  auto w = std::make_shared<HeadlessWindow>(std::string(label));
  std::lock_guard lock(mutex_);
  created_.emplace_back(label);
  windows_.push_back(w);
  return std::shared_ptr<Window>(w);
}

void HeadlessApp::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Only the application's references go; a caller still holding the window can keep using it.
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

std::vector<std::string> HeadlessApp::created_windows() {
  std::lock_guard lock(mutex_);
  return created_;
}

void HeadlessApp::request_exit(int code) {
  if (on_exit_request) on_exit_request(code);
}

Status HeadlessApp::post_to_main(std::function<void()> fn) {
  // There is no main loop here, so the function goes to the runtime; ok says only that it was
  // handed over.
  runtime::spawn(std::move(fn));
  return ok();
}

void HeadlessApp::add_sink(EventSink sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

std::shared_ptr<HeadlessWindow> HeadlessApp::add_window(const std::string& label) {
  auto w = std::make_shared<HeadlessWindow>(label);
  std::lock_guard lock(mutex_);
  windows_.push_back(w);
  return w;
}

std::vector<std::pair<std::string, nlohmann::ordered_json>> HeadlessApp::events() {
  std::lock_guard lock(mutex_);
  return log_;
}

}  // namespace quendari::platform
