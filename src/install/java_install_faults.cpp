/*
 * Keeps one process-wide fault callback behind a mutex. The callback runs while that mutex is
 * held, so it must not call either function of this file.
 */
#include "install/java_install_faults.hpp"

#include <mutex>

namespace quendari::install {

namespace {
std::mutex& fault_mutex() {
  static std::mutex mutex;
  return mutex;
}
JavaInstallFault& fault_slot() {
  static JavaInstallFault fault;
  return fault;
}
}  // namespace

void set_java_install_fault(JavaInstallFault fault) {
  std::lock_guard lock(fault_mutex());
  fault_slot() = std::move(fault);
}

int java_install_fault(JavaInstallStep step, const std::filesystem::path& path) {
  std::lock_guard lock(fault_mutex());
  return fault_slot() ? fault_slot()(step, path) : 0;
}

}  // namespace quendari::install
