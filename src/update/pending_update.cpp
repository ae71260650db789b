/*
 * Turns a feed check into the PendingUpdate that the download and verification work from, and
 * updater errors into texts for the player. An unreadable version is an error, while a release
 * that is not newer is an ordinary empty result.
 */
#include "update/pending_update.hpp"

#include "core/product.hpp"
#include "update/semantic_version.hpp"

namespace quendari::update {

using platform::updater::InstallerError;
using platform::updater::InstallerErrorKind;

Result<std::optional<PendingUpdate>> pending_update_for_release(const UpdateCheck& check,
                                                                const std::string& public_key) {
  // No downgrades: only a higher version is an update.
  auto version = parse_semantic_version(check.latest_version);
  auto running = parse_semantic_version(product::version);
  if (!version || !running)
    return fail(update_error_message({InstallerErrorKind::other, "无法解析版本号：" + check.latest_version, {}}));
  // Equal precedence is no update either: 0.7.0+b2 offers nothing to a running 0.7.0, as build
  // metadata does not count.
  if (precedence(*version, *running) <= 0) return std::optional<PendingUpdate>();
  return std::optional<PendingUpdate>(
      PendingUpdate{check.latest_version, check.download_url, check.signature, public_key});
}

std::string update_error_message(const InstallerError& error) {
  switch (error.kind) {
    case InstallerErrorKind::signature: return "更新包校验失败，已阻止安装。请联系发行方重新发布更新包。";
    case InstallerErrorKind::format: return "更新包格式不适用于当前系统，请联系发行方。";
    // Names the place where the old version was kept, as the player has to restore it from there.
    case InstallerErrorKind::kept_old: return "更新未完成，旧版已保留在 " + error.kept_at.string() + "。请从该位置恢复应用。";
    case InstallerErrorKind::permission: return "安装未获授权。请允许系统授权弹窗后重试；当前版本仍可使用。";
    case InstallerErrorKind::other: break;
  }
  // Only this general text carries the detail; the kinds above have advice of their own.
  return "安装更新未完成，请重试。详情：" + error.detail;
}

}  // namespace quendari::update
