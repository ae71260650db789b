#pragma once
// The scan for other launchers' game versions: one folder the user chose, or
// the usual folders of the known launchers. Every scan also leaves its
// candidates in the scan store, where the import finds them.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "import/candidate.hpp"
#include "import/scan_store.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr const char* kScanNotice =
    "支持 HMCL、PCL、官方启动器和含 versions 的已安装整合包，兼容中文版本名、合并元数据及共享核心 JAR。"
    "Prism/MultiMC 等仅含组件描述的目录，请先在原启动器中导出完整游戏目录。";
inline constexpr const char* kSourceUnreadable = "无法读取来源文件夹，请检查权限。";
inline constexpr const char* kSourceTooBroad = "请选择具体的启动器或游戏文件夹，不要选择磁盘根目录或整个用户目录。";

// The candidates of a scan, sorted by root and then version as bytes. The
// walk runs on a blocking worker.
Result<std::vector<Candidate>> scan_candidates(state::AppState& state, const std::optional<std::string>& source);

// scan_candidates, stored in `store`, answered as {items, notice}.
Result<nlohmann::ordered_json> scan_external_sources(state::AppState& state, ScanStore& store,
                                                     const std::optional<std::string>& source);
// The same with the application's own scan store.
Result<nlohmann::ordered_json> scan_external_sources(platform::AppHandle& app, state::AppState& state,
                                                     const std::optional<std::string>& source);

}  // namespace quendari::import
