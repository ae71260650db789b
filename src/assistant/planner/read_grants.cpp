/*
 * Checks the folders a plan asks to read and turns them into canonical paths. Each path is judged
 * twice, first as written and then as resolved, so a harmless-looking link to a refused folder is
 * caught by the second look. The first refusal ends the whole request, and no partial list is
 * returned.
 */
#include "assistant/planner/read_grants.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "assistant/data_folder_view.hpp"
#include "platform/folders.hpp"
#include "state/file_safety.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTooMany = "每次最多授权 8 个外部只读目录。";
constexpr const char* kNotFullPath = "外部只读目录须使用完整路径，且不能是凭据或内部缓存目录。";
constexpr const char* kTooBroad = "请选择具体的来源文件夹，不要授权整个磁盘、用户目录或凭据目录。";

std::string slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The XDG data home as written and as it resolves.
std::vector<std::string> data_home_texts() {
  // Both spellings are kept because a grant is judged before and after links are resolved.
  // Trailing slashes go, since the caller expects a separator right after the prefix.
  std::vector<std::string> out;
  auto home = platform::roaming_folder();
  if (!home) return out;
  out.push_back(home->lexically_normal().string());
  std::error_code ec;
  auto canonical = fs::canonical(*home, ec);
  if (!ec && canonical.string() != out.front()) out.push_back(canonical.string());
  for (auto& text : out)
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return out;
}

}  // namespace

bool is_sensitive_grant(std::string_view full_path) {
  // With home /h/.local/share, the path /h/.local/share/x/mods is judged as "x/mods".
  // /h/.local/share2/x fails the separator test and is judged whole, as is the home folder itself.
  for (const auto& home : data_home_texts()) {
    if (full_path.size() > home.size() + 1 && full_path.starts_with(home) && full_path[home.size()] == '/')
      return assistant::is_sensitive_path(full_path.substr(home.size() + 1));
  }
  return assistant::is_sensitive_path(full_path);
}

Result<std::vector<fs::path>> validate_read_grants(const std::vector<std::string>& paths) {
  if (paths.size() > kMaxReadGrants) return fail(kTooMany);
  // Stays empty when the home folder is unknown or cannot be resolved; the comparison with it is
  // then skipped.
  std::optional<fs::path> profile;
  if (auto folder = platform::profile_folder()) {
    std::error_code ec;
    auto canonical = fs::canonical(*folder, ec);
    if (!ec) profile = std::move(canonical);
  }

  std::vector<fs::path> granted;
  for (const auto& path : paths) {
    if (!path.starts_with('/') || is_sensitive_grant(slashed(path))) return fail(kNotFullPath);
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    if (ec) return fail(fmt::format("无法读取目录「{}」，请检查路径与系统权限。", path));
    const bool directory = fs::is_directory(canonical, ec) && !ec;
    if (!directory || canonical == canonical.root_path() || (profile && canonical == *profile) ||
        is_sensitive_grant(slashed(canonical.string())))
      return fail(kTooBroad);
    // Compares canonical paths, so two spellings of one folder give a single grant.
    if (std::find(granted.begin(), granted.end(), canonical) == granted.end()) granted.push_back(std::move(canonical));
  }
  return granted;
}

}  // namespace quendari::planner
