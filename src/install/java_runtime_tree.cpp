#include <vector>

#include "install/java_install.hpp"
#include "install/link_target_check.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinkInTree = "目录包含符号链接，已停止删除，避免影响其他位置。";

}  // namespace

// Runtimes for this system carry relative links inside themselves (legal/,
// lib/server), which the unpacking only creates when they stay inside. A
// runtime tree is therefore checked like any tree before it is moved or
// deleted, except that such inside links are accepted; deleting never follows
// a link, so they cannot lead the deletion elsewhere.
Status check_runtime_tree(const fs::path& top) {
  auto top_meta = state::refuse_reparse_point(top);
  if (!top_meta) return fail(std::move(top_meta.error()));
  if (!top_meta->is_directory()) return ok();
  struct Pending {
    fs::path folder;
    std::size_t depth;
    std::vector<std::string> parts;  // below the top
  };
  std::vector<Pending> pending{{top, 0, {}}};
  std::uint64_t entries = 1;
  while (!pending.empty()) {
    const Pending current = std::move(pending.back());
    pending.pop_back();
    if (current.depth >= state::kDeletableMaxDepth) return fail("目录过深或文件过多，已停止删除。请手动检查此目录。");
    std::error_code ec;
    fs::directory_iterator listing(current.folder, ec);
    if (ec) return fail(state::display_path(current.folder) + "：" + ec.message());
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
      if (++entries > state::kDeletableMaxEntries) return fail("目录过深或文件过多，已停止删除。请手动检查此目录。");
      const auto kind = listing->symlink_status(ec).type();
      if (ec) return fail(ec.message());
      if (kind == fs::file_type::symlink) {
        const fs::path target = fs::read_symlink(listing->path(), ec);
        if (ec || !link_target_stays_inside(top, current.parts, target.string())) return fail(kLinkInTree);
      } else if (kind == fs::file_type::directory) {
        auto parts = current.parts;
        parts.push_back(listing->path().filename().string());
        pending.push_back({listing->path(), current.depth + 1, std::move(parts)});
      } else if (kind != fs::file_type::regular) {
        return fail("目录包含特殊文件，已停止删除。");
      }
    }
    if (ec) return fail(ec.message());
  }
  return ok();
}

}  // namespace quendari::install
