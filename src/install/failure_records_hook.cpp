/*
 * Keeps one process-wide remover function behind a mutex and runs it on request.
 */
#include "install/failure_records_hook.hpp"

#include <mutex>

namespace quendari::install {
namespace {

std::mutex remover_mutex;
FailureRecordRemover& remover_slot() {
  static FailureRecordRemover remover;
  return remover;
}

}  // namespace

void set_failure_record_remover(FailureRecordRemover remover) {
  std::lock_guard lock(remover_mutex);
  remover_slot() = std::move(remover);
}

Status remove_failure_records(std::string_view instance_id) {
  FailureRecordRemover remover;
  {
    std::lock_guard lock(remover_mutex);
    // Copying lets the remover run without the lock, so it may itself replace the remover.
    remover = remover_slot();
  }
  return remover ? remover(instance_id) : ok();
}

}  // namespace quendari::install
