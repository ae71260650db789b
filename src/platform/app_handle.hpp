#pragma once
// What the core needs of the desktop shell: events to the page, the main
// window, exit requests and the registry of managed states. The window build
// and the headless build each provide one.
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::platform {

// The monitor that holds a window: its size in physical pixels and its scale.
struct MonitorGeometry {
  int physical_width = 0;
  int physical_height = 0;
  double scale = 1;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual bool is_focused() const = 0;
  virtual Status hide() = 0;
  virtual Status show() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  // The native file-drop handling of this window. The file-drop code fills it
  // in; until then a window has nothing to install.
  virtual Status install_drop_hook() = 0;
  // The monitor the window is on; none when the shell cannot tell.
  virtual std::optional<MonitorGeometry> monitor() { return std::nullopt; }
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every window and listener. Callable from any thread.
  // Ordered so that record payloads keep their keys in declaration order; a
  // plain json value converts implicitly (its keys stay sorted).
  virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // The window with this label, if it exists.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Creates the window of that label again from the application's window
  // configuration (after the user closed it).
  virtual Result<std::shared_ptr<Window>> create_window(std::string_view label) = 0;
  // Asks the application to exit; the run-event handler may hold the request back.
  virtual void request_exit(int code) = 0;
  // Runs fn on the main thread (at once in the headless build's caller thread is
  // not guaranteed: it runs on the shell's own loop).
  virtual Status post_to_main(std::function<void()> fn) = 0;

  // Managed states by type; registering a second one of a type keeps the first.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(states_mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }
  template <class T>
  std::shared_ptr<T> state() {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

// The web-view window labelled "main", or nothing.
std::shared_ptr<Window> main_window(AppHandle& app);

}  // namespace quendari::platform
