// The import_external action: exactly one complete version of another
// launcher's folder, copied in as a new instance. The source is only read.
#include "assistant/planner/import_external_action.hpp"
#include "assistant/planner/plan_run.hpp"

#include <future>

#include <nlohmann/json.hpp>

#include "import/candidate.hpp"
#include "import/external_import.hpp"
#include "import/external_scan.hpp"
#include "install/instance_name.hpp"

namespace quendari::planner {
namespace {

constexpr const char* kNoMatch = "没有找到对应的完整实例，请先扫描来源并核对版本。";
constexpr const char* kSeveral = "来源含多个实例，请先扫描并明确 version；不会自行猜测。";
constexpr const char* kIncomplete = "来源核心文件不完整，请先在原启动器补全。";
constexpr const char* kInterrupted = "来源导入中断，原文件保留。";

ExternalCopy& external_copy() {
  static ExternalCopy copy = import::import_external_copy;
  return copy;
}

Result<import::Candidate> the_one_candidate(PlanRun& run, const assistant::Action& a) {
  auto scan = import::scan_external_sources(run.app, *run.state, a.path);
  if (!scan) return fail(scan.error());
  // The scan's items read back as the import reads them.
  auto items = scan->find("items");
  if (items == scan->end()) return fail(import::kCandidateUnreadable);
  auto candidates = import::read_candidates(items->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!candidates) return fail(import::kCandidateUnreadable);
  if (a.version) std::erase_if(*candidates, [&](const import::Candidate& c) { return c.version != *a.version; });
  if (candidates->empty()) return fail(kNoMatch);
  if (candidates->size() > 1) return fail(kSeveral);
  auto candidate = std::move(candidates->front());
  if (!candidate.ready) return fail(candidate.reason.value_or(kIncomplete));
  if (a.name) {
    Q_TRY(install::validate_instance_name(*a.name));
    candidate.name = *a.name;
  }
  return candidate;
}

// The copy on a blocking worker; a worker that dies leaves the source alone.
Result<std::string> copy_on_worker(PlanRun& run, const import::Candidate& candidate) {
  auto done = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = done->get_future();
  runtime::spawn_blocking([done, app = &run.app, state = run.state, candidate, cancel = run.cancel, job = run.job_id] {
    try {
      done->set_value(external_copy()(*app, *state, {candidate}, import::ImportMode::copy, cancel, job));
    } catch (...) {
      done->set_value(fail(kInterrupted));
    }
  });
  return answer.get();
}

}  // namespace

void set_external_copy_for_testing(ExternalCopy copy) {
  external_copy() = copy ? std::move(copy) : ExternalCopy(import::import_external_copy);
}

ActionOutcome run_import_external_action(PlanRun& run, const assistant::Action& a) {
  auto candidate = the_one_candidate(run, a);
  if (!candidate) return fail(candidate.error());
  // Only the copy waits for the operation lock; the scan and the checks ran without it.
  auto held = wait_for_operation_lock(run);
  if (!held) return fail(held.error());
  return copy_on_worker(run, *candidate);
}

}  // namespace quendari::planner
