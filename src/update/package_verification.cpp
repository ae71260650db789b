/*
 * Checks package bytes against the signature, public key and version of a PendingUpdate, and turns
 * the updater's errors into texts for the player. A fresh download is checked in memory, a cached
 * file piece by piece, and a cached file about to be installed is read whole so that the checked
 * bytes are the ones passed on.
 */
#include "update/package_verification.hpp"

#include "platform/updater/minisign.hpp"
#include "update/update_cache.hpp"

namespace quendari::update {
namespace {

using platform::updater::InstallerResult;

Result<VerifiedPackage> verified_or_text(InstallerResult<> checked, const PendingUpdate& pending, std::string bytes) {
  if (!checked) return fail(update_error_message(checked.error()));
  return VerifiedPackage{pending, std::move(bytes)};
}

}  // namespace

Result<VerifiedPackage> verify_downloaded_package(const PendingUpdate& pending, std::string bytes) {
  // The check reads bytes, so it has to finish before they are moved into the result.
  auto checked = platform::updater::verify_package(pending.public_key, pending.signature, pending.version, bytes);
  return verified_or_text(std::move(checked), pending, std::move(bytes));
}

Status verify_cached_package(const PendingUpdate& pending, const std::filesystem::path& package_path) {
  std::string read_failure;
  auto checked = platform::updater::verify_package_stream(
      pending.public_key, pending.signature, pending.version, [&](const auto& take) {
        auto streamed = stream_update_cache_file(package_path, kMaxPackageBytes, take);
        // The reason is kept outside the callback, which can only report true or false to the
        // verifier.
        if (!streamed) read_failure = streamed.error();
        else if (!*streamed) read_failure = "更新包缓存缺失，请重新检查更新。";
        return streamed && *streamed;
      });
  // Looked at first, so a missing or unreadable cache is named as such and not as a failed
  // verification.
  if (!read_failure.empty()) return fail(read_failure);
  if (!checked) return fail(update_error_message(checked.error()));
  return ok();
}

Result<VerifiedPackage> verify_package_before_install(const PendingUpdate& pending,
                                                      const std::filesystem::path& package_path) {
  auto bytes = read_update_cache_file(package_path, kMaxPackageBytes);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return fail("更新包缓存缺失，请重新检查更新。");
  return verify_downloaded_package(pending, std::move(**bytes));
}

// Checks and installs the same buffer, so nothing on disk can change in between. The error keeps
// its kind here; turning it into text is left to the caller.
InstallerResult<> verify_and_install_package(const UpdateRuntime& runtime, const VerifiedPackage& package) {
  const auto& p = package.pending;
  auto checked = platform::updater::verify_package(p.public_key, p.signature, p.version, package.bytes);
  if (!checked) return checked;
  return runtime.services.install(package.bytes);
}

}  // namespace quendari::update
