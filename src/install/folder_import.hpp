#pragma once
// Adding the versions of a plain game folder (one with "versions") as
// instances that use the folder in place. Nothing is written in the folder.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::install {

inline constexpr std::size_t kImportScanEntryLimit = 1000;

struct ImportScan {
  std::string path;                   // the canonical folder
  std::vector<std::string> versions;  // byte order
};

Result<ImportScan> scan_import(std::string_view path);
nlohmann::json import_scan_to_value(const ImportScan& scan);

// The new unmanaged instance, saved; the body of import_instance.
Result<state::Instance> register_imported_instance(state::AppState& state, std::string_view path,
                                                   std::string_view version, std::string_view name);

}  // namespace quendari::install
