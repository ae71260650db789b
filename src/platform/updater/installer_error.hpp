#pragma once
// How the updater's verification and installation fail; the update code turns
// each kind into its text.
#include <expected>
#include <filesystem>
#include <string>

namespace quendari::platform::updater {

enum class InstallerErrorKind {
  signature,   // the signature does not hold for these bytes and this version
  format,      // not a package of this system (not a gzip tar, a refused entry, no launcher or marker)
  kept_old,    // the install failed and the old tree stayed at `kept_at`
  permission,  // the system refused access
  other,       // anything else; `detail` describes it
};

struct InstallerError {
  InstallerErrorKind kind = InstallerErrorKind::other;
  std::string detail;
  std::filesystem::path kept_at;
};

template <class T = void>
using InstallerResult = std::expected<T, InstallerError>;

inline std::unexpected<InstallerError> installer_failure(InstallerErrorKind kind, std::string detail = {}) {
  return std::unexpected(InstallerError{kind, std::move(detail), {}});
}

}  // namespace quendari::platform::updater
