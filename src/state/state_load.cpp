#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>

#include "core/product.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "state/file_safety.hpp"
#include "state/record_reader.hpp"
#include "state/record_writer.hpp"
#include "state/settings_defaults.hpp"
#include "state/state_file.hpp"
#include "state/state_file_faults.hpp"
#include "state/state_migration.hpp"

namespace quendari::state {

namespace fs = std::filesystem;

namespace {

std::atomic<int> metadata_fault{0};

enum class Presence { present, absent };

// Whether state.json exists. Only "does not exist" counts as absent: any other
// failure (a permission refused, a link loop) must not be mistaken for a
// first start, or the defaults would be written over the user's file.
Result<Presence> state_file_presence(const fs::path& path) {
  struct stat info {};
  int error_number = metadata_fault.load();
  if (error_number == 0 && ::stat(path.c_str(), &info) != 0) error_number = errno;
  if (error_number == 0) return Presence::present;
  if (error_number == ENOENT) return Presence::absent;
  return fail(system_error_text(error_number));
}

Result<std::string> read_all_bytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      return fail(system_error_text(error_number));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Status write_database(const fs::path& path, const Database& db) {
  return write_file_atomically(path, state_file_text(db));
}

// Keeps the file as it is before a migration rewrites it.
Status copy_before_migration(const fs::path& path, const fs::path& copy) {
  auto presence = state_file_presence(path);
  if (!presence) return fail(presence.error());
  if (*presence == Presence::absent) return ok();
  auto bytes = read_all_bytes(path);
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
    auto bytes = read_all_bytes(path);
    if (!bytes) return fail(bytes.error());
    auto read = read_database(*bytes);
    if (!read) return fail(kStateDamagedPrefix + read.error());
    db = std::move(*read);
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
