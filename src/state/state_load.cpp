#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

#include "core/product.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "state/file_safety.hpp"
#include "state/record_reader.hpp"
#include "state/record_writer.hpp"
#include "state/settings_record.hpp"
#include "state/state_file.hpp"
#include "state/state_file_access.hpp"
#include "state/state_file_faults.hpp"
#include "state/state_migration.hpp"

namespace quendari::state {

namespace fs = std::filesystem;

namespace {

std::atomic<int> metadata_fault{0};

enum class Presence { present, absent };

// Whether state.json exists. Only "no such entry" counts as absent: any other
// failure (a permission refused, a link loop, a link whose target is on a
// drive not mounted) must not be mistaken for a first start, or the defaults
// would be written over the user's file.
Result<Presence> state_file_presence(const fs::path& path) {
  struct stat info {};
  int error_number = metadata_fault.load();
  if (error_number == 0 && ::lstat(path.c_str(), &info) != 0) error_number = errno;
  if (error_number == ENOENT) return Presence::absent;
  if (error_number == 0 && S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) error_number = errno;
  if (error_number == 0) return Presence::present;
  return fail(system_error_text(error_number));
}

Status write_database(const fs::path& path, const Database& db) {
  auto target = state_file_write_target(path);
  if (!target) return fail(target.error());
  return write_file_atomically(*target, state_file_text(db));
}

// A file of a newer format loses what this build does not know at its first
// rewrite; keep it as found, unless it already reads back unchanged (then it
// holds nothing unknown, and an earlier copy stays as it is).
Status copy_newer_format(const fs::path& data_dir, const std::string& bytes, const Database& db) {
  if (db.format_version <= current_format_version || bytes == state_file_text(db)) return ok();
  const std::string name = "state-newer-format-" + std::to_string(db.format_version) + ".json";
  Q_TRY(write_file_atomically(data_dir / name, bytes));
  std::fprintf(stderr, "state.json has format %u, newer than this build's %u; a copy is kept as %s\n",
               static_cast<unsigned>(db.format_version), static_cast<unsigned>(current_format_version), name.c_str());
  return ok();
}

// Keeps the file as it is before a migration rewrites it.
Status copy_before_migration(const fs::path& path, const fs::path& copy) {
  auto presence = state_file_presence(path);
  if (!presence) return fail(presence.error());
  if (*presence == Presence::absent) return ok();
  auto bytes = read_state_file(path);
  if (!bytes) return fail(bytes.error());
  return write_file_atomically(copy, *bytes);
}

Database empty_database() {
  Database db;
  db.settings = default_settings();
  return db;
}

}  // namespace

void inject_state_metadata_fault(int error_number) { metadata_fault.store(error_number); }

Result<std::shared_ptr<AppState>> load_state(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return fail(system_error_text(ec.value()));

  const fs::path path = data_dir / "state.json";
  auto presence = state_file_presence(path);
  if (!presence) return fail(presence.error());
  Database db;
  if (*presence == Presence::absent) {
    db = empty_database();
  } else {
    auto bytes = read_state_file(path);
    if (!bytes) return fail(bytes.error());
    auto read = read_database(*bytes);
    if (!read) return fail(kStateDamagedPrefix + read.error());
    db = std::move(*read);
    Q_TRY(copy_newer_format(data_dir, *bytes, db));
  }

  if (db.format_version == 0 || db.format_version == 1) {
    migrate_to_format_2(db);
    Q_TRY(copy_before_migration(path, data_dir / "state-before-0.2.json"));
    Q_TRY(write_database(path, db));
  }
  if (db.format_version == 2) {
    migrate_to_format_3(db);
    Q_TRY(copy_before_migration(path, data_dir / "state-before-0.3.json"));
    Q_TRY(write_database(path, db));
  }

  if (replace_former_ai_address(db.settings)) Q_TRY(write_database(path, db));
  // Forced in memory only; the file follows with its next write.
  force_builtin_service_addresses(db.settings);

  if (db.format_version < current_format_version) {
    std::string new_id;
    if (db.accounts.empty()) {
      try {
        new_id = new_uuid_v4();
      } catch (const std::exception& e) {
        return fail(e.what());
      }
    }
    migrate_to_format_4(db, new_id);
    Q_TRY(write_database(path, db));
  }

  auto state = std::make_shared<AppState>();
  state->data_dir = data_dir;
  state->http.user_agent = product::user_agent;
  state->http.connect_timeout = std::chrono::seconds(10);
  state->http.request_timeout = std::chrono::seconds(120);
  state->http.max_redirects = 4;
  auto config = state->config.lock();
  if (!config) return fail(kConfigLockFailed);
  **config = std::move(db);
  return state;
}

}  // namespace quendari::state
