/*
 * Sets the heap policy before anything else runs, then hands over to the provider configuration,
 * which gets null if no second argument was given, or to the window modes.
 */
#include "app/entry.hpp"

#include "app/provider_config.hpp"
#include "app/start_mode.hpp"
#include "app/window_modes.hpp"
#include "platform/heap_policy.hpp"

namespace quendari::app {

int run_entry_point(int argc, char** argv) {
  platform::use_heap_policy();
  if (select_start_mode(argc, argv) == StartMode::ConfigureProvider)
    return run_provider_configuration(argc > 2 ? argv[2] : nullptr);
  return run_window_modes(argc, argv);
}

}  // namespace quendari::app
