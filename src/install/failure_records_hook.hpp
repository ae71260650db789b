#pragma once
// How a permanent deletion drops the instance's game-failure records. The
// records belong to the launch, which builds on this folder, so the
// application hands the remover in at start-up.
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace quendari::install {

// Removes every failure record of the instance; "故障记录锁定失败" when the
// table cannot be taken.
using FailureRecordRemover = std::function<Status(std::string_view instance_id)>;

void set_failure_record_remover(FailureRecordRemover remover);

// Runs the remover that was handed in; nothing to remove without one.
Status remove_failure_records(std::string_view instance_id);

}  // namespace quendari::install
