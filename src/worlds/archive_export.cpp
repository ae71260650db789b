/*
 * Packs a save into a new ZIP in one pass. The file list is collected, narrowed by the selection
 * and measured before the archive is created, so a failure in those steps leaves no ZIP behind.
 * Each file is then streamed block by block into its own entry, region files of a selection
 * through a clipped temporary copy. One reporter counts the bytes of all files, and the cancel
 * flag is checked before each file and each block.
 */
#include "worlds/archive_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "formats/zip_writer.hpp"
#include "state/jobs.hpp"
#include "worlds/cancellation.hpp"
#include "worlds/region_clip.hpp"
#include "worlds/world_files.hpp"
#include "worlds/zip_selection.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kBlock = 64 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(120);

// Searches the whole relative path, so "DIM-1/region/r.0.0.mca" matches as well as
// "region/r.0.0.mca".
bool clipped_in_selection(std::string_view relative) {
  return relative.ends_with(".mca") && (relative.find("region/") != std::string_view::npos ||
                                        relative.find("entities/") != std::string_view::npos ||
                                        relative.find("poi/") != std::string_view::npos);
}

Result<std::uint64_t> total_size(const std::vector<WorldFile>& files) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0) return fail(last_system_error());
    // The builtin returns true when the sum wraps, which would otherwise slip under the size limit
    // below.
    if (__builtin_add_overflow(total, static_cast<std::uint64_t>(st.st_size), &total)) return fail(kExportTotalInvalid);
  }
  // Exactly 64 GiB still passes.
  if (total > kExportMaxBytes) return fail(kExportTooLarge);
  return total;
}

class ProgressReporter {
 public:
  // The interval starts at construction, so the first report within a file comes 120 ms later at
  // the earliest.
  ProgressReporter(ExportProgress& progress, std::uint64_t total) : progress_(progress), total_(total) {
    last_ = progress_.clock->steady_now();
  }
  void add(std::uint64_t bytes) { current_ += bytes; }
  // Within a file: only when the interval has passed since the last report.
  void maybe_report() {
    const auto now = progress_.clock->steady_now();
    if (now - last_ >= kProgressInterval) report(now);
  }
  void report() { report(progress_.clock->steady_now()); }

 private:
  void report(std::chrono::steady_clock::time_point now) {
    last_ = now;
    // The total was measured before reading; if files have grown since, the larger value keeps
    // current from exceeding it.
    state::emit_job_progress(progress_.app, progress_.job_id, kExportStepLabel, current_,
                             std::max(total_, current_), false, std::nullopt);
  }
  // Refers to the by-value parameter of export_world_zip, which outlives the reporter.
  ExportProgress& progress_;
  std::uint64_t total_;
  std::uint64_t current_ = 0;
  std::chrono::steady_clock::time_point last_;
};

Status pack_file(formats::ZipWriter& zip, const fs::path& source, const std::string& name,
                 const runtime::CancelFlag& cancel, ProgressReporter& progress) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; it changes nothing for
  // regular files.
  formats::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return fail(last_system_error());
  Q_TRY(zip.begin_entry(name));
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
  for (;;) {
    Q_TRY(ensure_not_cancelled(cancel));
    const ssize_t got = ::read(in.get(), buffer.get(), kBlock);
    if (got < 0) {
      // A signal interrupted the read before any data came; the loop checks for a cancel and tries
      // again.
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (got == 0) break;
    Q_TRY(zip.write(std::string_view(buffer.get(), static_cast<std::size_t>(got))));
    progress.add(static_cast<std::uint64_t>(got));
    progress.maybe_report();
  }
  return zip.end_entry();
}

}  // namespace

Status export_world_zip(const fs::path& save_dir, const fs::path& zip_path, const fs::path& temp_dir,
                        std::string_view dimension, const std::optional<Bounds>& bounds,
                        const runtime::CancelFlag& cancel, ExportProgress progress) {
  std::vector<WorldFile> files;
  Q_TRY(collect_world_files(save_dir, save_dir, files, cancel));
  // Done before measuring, so the size limit counts only the files that stay in the selection, at
  // their unclipped size.
  if (bounds) std::erase_if(files, [&](const WorldFile& f) { return !zip_selection_keeps_file(f.relative, dimension, *bounds); });
  auto total = total_size(files);
  if (!total) return fail(std::move(total.error()));

  auto zip = formats::ZipWriter::create_new(zip_path);
  if (!zip) return fail(std::move(zip.error()));
  ProgressReporter reporter(progress, *total);
  const std::optional<CoordinateRange> chunks = bounds ? std::optional(chunk_range(*bounds)) : std::nullopt;
  for (const auto& file : files) {
    Q_TRY(ensure_not_cancelled(cancel));
    fs::path source = file.path;
    const bool clipped = chunks && clipped_in_selection(file.relative);
    if (clipped) {
      auto copy = clip_region_file(file.path, *chunks, temp_dir, cancel);
      if (!copy) return fail(std::move(copy.error()));
      source = *copy;
    }
    // The entry keeps the name from the save even when its bytes come from the clipped copy.
    Q_TRY(pack_file(*zip, source, file.relative, cancel, reporter));
    // Removed before the next file, so the temporary directory holds one clipped copy of this
    // export at a time.
    if (clipped && ::unlink(source.c_str()) != 0) return fail(last_system_error());
    reporter.report();
  }
  return zip->finish();
}

}  // namespace quendari::worlds
