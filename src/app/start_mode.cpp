/*
 * Picks the start mode by comparing the first argument with two switches; a missing or unknown one
 * gives the normal start.
 */
#include "app/start_mode.hpp"

#include <string_view>

namespace quendari::app {

StartMode select_start_mode(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return StartMode::Normal;
  const std::string_view first(argv[1]);
  if (first == "--configure-provider") return StartMode::ConfigureProvider;
  if (first == "--launch-offline") return StartMode::LaunchOffline;
  return StartMode::Normal;
}

}  // namespace quendari::app
