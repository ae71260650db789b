#include "install/archived_instances.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "state/app_state.hpp"
#include "state/record_reader.hpp"

namespace quendari::install {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The file's bytes when it is a regular file of at most kArchiveFileLimit
// bytes. The size is checked before anything is read, and the read itself is
// bounded, so a huge or growing file costs nothing.
std::optional<std::string> read_small_file(int dir_fd, const char* name) {
  // O_NONBLOCK: a FIFO planted here must not hang the snapshot.
  const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> result;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kArchiveFileLimit) {
    std::string bytes(kArchiveFileLimit + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) { failed = true; break; }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (!failed && filled <= kArchiveFileLimit) {
      bytes.resize(filled);
      result = std::move(bytes);
    }
  }
  close(fd);
  return result;
}

// Whether `[` and `{` nest deeper than `limit` anywhere outside strings. Archive
// files are read with this limit on top of the record reader's own rules.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::set<std::string> live_instance_ids(state::AppState& state) {
  std::set<std::string> ids;
  // A broken configuration lock only means no live ids are known.
  if (auto config = state.config.lock()) {
    for (const auto& instance : (**config).instances) ids.insert(instance.id);
  }
  return ids;
}

}  // namespace

std::vector<state::Instance> list_archived_instances(state::AppState& state) {
  const std::set<std::string> live = live_instance_ids(state);

  std::unique_ptr<DIR, DirCloser> dir(opendir((state.data_dir / "archives").c_str()));
  if (!dir) return {};

  std::map<std::string, state::Instance> by_id;
  std::size_t visited = 0;
  while (visited < kArchiveEntryLimit) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++visited;

    auto bytes = read_small_file(dirfd(dir.get()), entry->d_name);
    if (!bytes) continue;
    if (nests_deeper_than(*bytes, kArchiveNestingLimit)) continue;
    auto instance = state::read_instance(*bytes);
    if (!instance) continue;
    if (live.contains(instance->id)) continue;
    by_id.insert_or_assign(instance->id, std::move(*instance));
  }

  std::vector<state::Instance> archives;
  archives.reserve(by_id.size());
  for (auto& [id, instance] : by_id) archives.push_back(std::move(instance));
  // std::string compares as unsigned bytes, so a prefix sorts first and
  // capitals before small letters.
  std::stable_sort(archives.begin(), archives.end(),
                   [](const state::Instance& a, const state::Instance& b) { return a.name < b.name; });
  return archives;
}

}  // namespace quendari::install
