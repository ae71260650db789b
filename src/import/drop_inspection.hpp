#pragma once
// What a dropped path is, decided at once: a mod JAR, an MRPACK, a ZIP of a
// complete game folder or a modpack link, remembered under a new token; or
// a sentence saying why it is refused.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "import/import_runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr const char* kUnsupportedDrop = "支持拖入 JAR 模组、MRPACK、完整整合包 ZIP，以及整合包链接文件。";
inline constexpr const char* kJarTooLarge = "单个 JAR 不能超过 512 MB。";
inline constexpr std::uint64_t kJarMaxBytes = 536'870'912;

// The blocking body of `drop_inspect`: the inspection answer, the record
// stored under its token.
Result<nlohmann::ordered_json> inspect_drop(state::AppState& state, ImportRuntime& runtime, const std::string& path);

}  // namespace quendari::import
