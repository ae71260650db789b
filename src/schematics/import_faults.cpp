/*
 * Holds one mutex-guarded set of faults for the process, replaced whole by each injection.
 */
#include "schematics/import_faults.hpp"

#include <mutex>

namespace quendari::schematics {

namespace {

std::mutex faults_mutex;
ImportFaults faults;

}  // namespace

void inject_import_faults(ImportFaults injected) {
  std::lock_guard lock(faults_mutex);
  faults = std::move(injected);
}

int forced_link_error() {
  std::lock_guard lock(faults_mutex);
  return faults.link_error;
}

void run_after_checks_hook() {
  std::function<void()> hook;
  {
    // Copied under the lock but called outside it, so a hook may inject faults itself without
    // deadlock.
    std::lock_guard lock(faults_mutex);
    hook = faults.after_checks;
  }
  if (hook) hook();
}

}  // namespace quendari::schematics
