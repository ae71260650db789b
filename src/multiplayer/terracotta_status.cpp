/*
 * Describes the connection tool without changing anything on disk: the values come from the pinned
 * record, or from fixed defaults when there is none, and a single stat call tells whether the
 * executable is present.
 */
#include "multiplayer/terracotta_status.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace quendari::multiplayer {

std::filesystem::path terracotta_release_dir(const std::filesystem::path& data_dir, std::string_view version,
                                             std::string_view name) {
  return data_dir / "components" / "terracotta" / std::string(version) / std::string(name);
}

nlohmann::ordered_json terracotta_status(const std::filesystem::path& data_dir,
                                         const std::optional<TerracottaRelease>& release) {
  nlohmann::ordered_json answer;
  answer["supported"] = release.has_value();
  answer["version"] = release ? release->version : std::string(kToolVersion);
  answer["archive_bytes"] = release ? release->archive_size : 0;
  bool cached = false;
  if (release) {
    // front() needs at least one member. parse_terracotta_release guarantees that; a record set
    // through the test hook has to keep to it as well.
    const auto executable =
        terracotta_release_dir(data_dir, release->version, release->platform) / release->members.front().name;
    struct stat st {};
    // stat follows links, so a link to a regular file counts, while a folder of that name does
    // not. Size and digest are not compared here.
    cached = ::stat(executable.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  answer["cached"] = cached;
  return answer;
}

Result<nlohmann::ordered_json> terracotta_status_command(state::AppContext& ctx, const nlohmann::json&) {
  // Before start-up has loaded the state the data folder is unknown: nothing is cached.
  const auto release = pinned_terracotta_release();
  if (!ctx.state) return terracotta_status("/nonexistent", release ? std::optional(*release) : std::nullopt);
  return terracotta_status(ctx.state->data_dir, release);
}

}  // namespace quendari::multiplayer
