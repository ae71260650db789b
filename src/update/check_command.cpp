/*
 * Fetches the update feed, first through the compatible client and then, if the failure may depend
 * on the connection, through the other candidates at the same time. A failure is recorded and
 * reported; a success clears an earlier failed check and then replaces the stored result. The
 * racing attempts share one object that outlives the call, because slower ones may still be
 * finishing after an answer is returned.
 */
#include "update/check_command.hpp"

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "core/product.hpp"
#include "update/feed_fetch.hpp"
#include "update/update_cache.hpp"
#include "update/update_events.hpp"

namespace quendari::update {
namespace {

using FeedOutcome = std::expected<UpdateCheck, FeedError>;

// The candidates' attempts as they finish, first come first served.
struct Race {
  // Guards `done`, to which the attempts append and from which the waiting caller reads.
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::pair<std::size_t, FeedOutcome>> done;
};

// The first success, or every failure in the order the attempts finished.
std::expected<UpdateCheck, std::vector<std::string>> race_candidates(const std::vector<ConnectionCandidate>& candidates,
                                                                     const std::string& url,
                                                                     std::chrono::milliseconds total) {
  // Shared ownership: an abandoned attempt can still append its outcome after this function has
  // returned.
  auto race = std::make_shared<Race>();
  std::vector<runtime::CancelFlag> stops;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    stops.push_back(runtime::make_cancel_flag());
    // Everything is captured by value, since `candidates` and `stops` may be gone before the
    // attempt ends.
    runtime::spawn([race, i, client = candidates[i].client, url, total, stop = stops.back()] {
      auto outcome = fetch_update_feed(client, url, product::version, total, stop);
      // The lock is taken after the fetch, so the attempts do not wait for one another's network
      // time.
      std::lock_guard lock(race->mutex);
      race->done.emplace_back(i, std::move(outcome));
      race->finished.notify_all();
    });
  }
  std::vector<std::string> failures;
  std::unique_lock lock(race->mutex);
  for (std::size_t seen = 0; seen < candidates.size(); ++seen) {
    // `seen` outcomes have been handled, so this waits for one more. The predicate also catches an
    // outcome that arrived before the wait began. With no candidates the loop is skipped and an
    // empty list of failures is returned.
    race->finished.wait(lock, [&] { return race->done.size() > seen; });
    // This reference must not be used after the next wait, as appending may move the elements.
    auto& [index, outcome] = race->done[seen];
    if (outcome) {
      // The attempts still running are abandoned.
      for (auto& stop : stops) stop->store(true);
      return std::move(*outcome);
    }
    failures.push_back(fmt::format("{}：{}", candidates[index].label, outcome.error().message));
  }
  return std::unexpected(std::move(failures));
}

std::string joined_failures(const std::vector<std::string>& failures) {
  return fmt::format("检查更新未完成，已尝试 {} 种连接方式。{}", failures.size(), fmt::join(failures, "；"));
}

Result<UpdateCheck> fetch_with_fallback(const UpdateServices& sources, std::chrono::milliseconds total) {
  auto compatible = sources.compatible();
  if (!compatible) return fail(compatible.error());
  auto first = fetch_update_feed(*compatible, sources.feed_url, product::version, total);
  if (first) return std::move(*first);
  // A failure that another connection would not cure ends here, with its plain message and no
  // further requests.
  if (!first.error().connection_dependent) return fail(first.error().message);
  std::vector<std::string> failures{fmt::format("{}：{}", kCompatibleLabel, first.error().message)};
  auto raced = race_candidates(sources.candidates(), sources.feed_url, total);
  if (raced) return std::move(*raced);
  failures.insert(failures.end(), raced.error().begin(), raced.error().end());
  return fail(joined_failures(failures));
}

// A success clears an earlier check failure from the record and the status.
Status clear_check_failure(platform::AppHandle& app, const std::filesystem::path& data_dir, UpdateRuntime& runtime) {
  auto record = load_update_failure(data_dir);
  if (!record || !*record || (*record)->operation != "check") return ok();
  Q_TRY(remove_update_cache_file(update_error_path(data_dir)));
  std::optional<UpdateStatus> copy;
  if (auto status = runtime.update_status.lock()) {
    // An error with a different text belongs to something else and stays, along with its phase.
    if ((*status)->error == (*record)->error) {
      (*status)->error.reset();
      if ((*status)->phase == "error") (*status)->phase = (*status)->ready ? "ready" : "idle";
    }
    copy = **status;
  }
  // The event is sent from a copy, after the status lock has been released.
  if (copy) (void)emit_update_state(app, *copy);
  return ok();
}

}  // namespace

Result<UpdateCheck> check_software_update(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime) {
  // The status is loaded before any request, so a failure here ends the check without using the
  // network.
  Q_TRY(current_update_status(app, st.data_dir, runtime));
  auto check = fetch_with_fallback(runtime.services, runtime.services.timeouts.feed);
  if (!check) {
    bool silent = false;
    if (auto status = runtime.update_status.lock()) silent = (*status)->silent_update;
    // No version is known when a check fails. The stored result of the last success is left alone.
    return fail(report_update_failure(app, runtime, st.data_dir, std::nullopt, silent, "check", check.error()));
  }
  Q_TRY(clear_check_failure(app, st.data_dir, runtime));
  {
    auto stored = runtime.update_check.lock();
    if (!stored) return fail(kStatusLockFailed);
    **stored = *check;
  }
  return check;
}

}  // namespace quendari::update
