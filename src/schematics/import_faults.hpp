#pragma once
// Fault injection for the schematic import. Tests run as root on file
// systems that all make hard links, so they ask the import to behave as if
// the link failed, or to let them change a source between its check and its
// copy. Nothing else sets these.
#include <functional>

namespace quendari::schematics {

struct ImportFaults {
  // The hard link answers this errno instead of being made; 0 makes it.
  int link_error = 0;
  // Runs once all files are checked, before the first is copied.
  std::function<void()> after_checks;
};

void inject_import_faults(ImportFaults faults);

// For the import.
int forced_link_error();
void run_after_checks_hook();

}  // namespace quendari::schematics
