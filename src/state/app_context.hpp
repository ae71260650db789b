#pragma once
// What a command handler is given: the application (events, windows, managed
// states) and the launcher's state. A handler answers a JSON value or the
// user-facing error text. Answers are ordered so that records keep their keys
// in declaration order; a plain json value converts (its keys stay sorted).
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

namespace quendari::state {

struct AppContext {
  platform::AppHandle& app;
  // Absent until the state has been loaded at start-up.
  std::shared_ptr<AppState> state;
  // The window whose page called; the loopback channel serves the main page.
  std::string window_label = "main";
};

using CommandHandler = std::function<Result<nlohmann::ordered_json>(AppContext&, const nlohmann::json& args)>;

}  // namespace quendari::state
