#pragma once
// The fixed configuration the window shell is given at start: identity, the
// one window "main", the content-security policy, the shell operations the
// page may call and the embedded interface with the window icon.
#include <string>
#include <vector>

#include "app/embedded_files.hpp"
#include "core/result.hpp"
#include "platform/window_definition.hpp"

namespace quendari::app {

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<platform::WindowDefinition> windows;
  // The policy for the window's pages (the page adds its script hash when served).
  std::string content_security_policy;
  // Shell operations open to the page in window "main"; nothing else of the shell is.
  std::vector<std::string> page_operations;
  const EmbeddedFiles* files = nullptr;
  // Drawn when the window asks for it, after it is shown.
  platform::IconSource icon;
};

// The window "main" as the launcher configures it.
platform::WindowDefinition main_window_definition();

// Built once at start-up, on the configuration thread.
Result<AppConfiguration> build_app_configuration();

}  // namespace quendari::app
