// list_trash and restore_trash: the entries of the launcher's trash folder,
// each a folder named by a UUID holding "info.json" (with "original", where
// the item lived) and "data", the item itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "state/file_safety.hpp"
#include "worlds/management_args.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/trash_entry_id.hpp"
#include "worlds/verified_move.hpp"

namespace quendari::worlds {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTrashEntriesExamined = 1000;
constexpr const char* kOriginalInvalid = "原路径无效";

// A whole regular file. O_NONBLOCK: a FIFO in its place must not stall the
// listing, which runs while the page waits.
Result<std::string> read_regular_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  std::string bytes;
  struct stat st {};
  const int error_number = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error_number != 0) {
    ::close(fd);
    return fail(system_error_text(error_number));
  }
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string text = last_system_error();
      ::close(fd);
      return fail(text);
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The names in the trash folder in listing order, at most `limit`; none when
// it cannot be listed.
std::vector<std::string> trash_entry_names(const fs::path& trash, std::size_t limit) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(trash.c_str());
  if (!stream) return names;
  while (names.size() < limit) {
    const dirent* entry = ::readdir(stream);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  return names;
}

// A path the item may be put back to: absolute, nothing that walks up or
// stays in place, no NUL. A relative text would land beside whatever folder
// the launcher happens to run in. Trailing separators are dropped.
Result<fs::path> original_location(std::string text) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return fail(kOriginalInvalid);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view component(text.data() + start, end - start);
    if (component == "." || component == "..") return fail(kOriginalInvalid);
    start = end + 1;
  }
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The root has no parent to put anything into.
  if (text == "/") return fail(kOriginalInvalid);
  return fs::path(text);
}

}  // namespace

Result<nlohmann::ordered_json> list_trash_command(state::AppContext& ctx, const nlohmann::json&) {
  auto app_state = loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  const fs::path trash = (*app_state)->data_dir / "trash";

  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& name : trash_entry_names(trash, kTrashEntriesExamined)) {
    auto text = read_regular_file(trash / name / "info.json");
    if (!text) continue;
    auto info = nlohmann::json::parse(*text, nullptr, false);
    if (info.is_null()) info = nlohmann::json::object();
    if (!info.is_object()) continue;  // also a parse failure (discarded)
    // The folder name is the identifier restore_trash takes, whatever the file says.
    info["id"] = utf8_lossy(name);
    entries.push_back(nlohmann::ordered_json(info));
  }
  return entries;
}

Result<nlohmann::ordered_json> restore_trash_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  state::AppState& st = **app_state;
  const std::string id = text_argument(args, "id");

  auto held = st.operation_lock.lock();
  if (!is_trash_entry_id(id)) return fail("回收站记录无效");
  auto entry = state::confine_relative_path(st.data_dir, "trash/" + id);
  if (!entry) return fail(std::move(entry.error()));

  auto text = read_regular_file(*entry / "info.json");
  if (!text) return fail(std::move(text.error()));
  nlohmann::json info;
  try {
    info = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!info.is_object() || !info.contains("original") || !info["original"].is_string()) return fail("恢复路径缺失");
  auto original = original_location(info["original"].get<std::string>());
  if (!original) return fail(std::move(original.error()));

  if (name_taken(*original)) return fail("原位置已有同名文件，未覆盖。");
  std::error_code ec;
  fs::create_directories(original->parent_path(), ec);
  if (ec) return fail(system_error_text(ec.value()));
  Q_TRY(move_verified(*entry / "data", *original));
  // The item is back; an entry folder left behind only shows up in the list again.
  (void)state::remove_tree_no_follow(*entry);
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::worlds
