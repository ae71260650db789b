#pragma once
// The table of pending drops: at most 64 records, each usable for 899 seconds
// after its inspection. Nothing of it is stored on disk.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "import/dropped_file.hpp"
#include "import/import_runtime.hpp"

namespace quendari::import {

inline constexpr const char* kPendingDropsUnavailable = "导入记录不可用";
inline constexpr const char* kDropExpired = "文件检查已过期，请重新拖入。";
inline constexpr const char* kTooManyPendingDrops = "待处理文件过多，请先完成或取消之前的导入。";
inline constexpr const char* kTooManyDiscards = "文件记录数量超限";

inline constexpr std::uint64_t kDropMaxAgeSecs = 899;
inline constexpr std::size_t kMaxPendingDrops = 64;
inline constexpr std::size_t kMaxDiscardTokens = 30;

// Seconds since the inspection; 0 when the clock went back.
std::uint64_t drop_age(const DroppedFile& record, std::uint64_t now);

// A copy of the token's record; the record stays in the table.
Result<DroppedFile> get_pending_drop(ImportRuntime& runtime, std::string_view token, std::uint64_t now);

// Sweeps expired records, then stores the record unless the table is full.
Status store_pending_drop(ImportRuntime& runtime, std::string token, DroppedFile record, std::uint64_t now);

// Removes the tokens' records; unknown tokens are ignored, expired ones stay
// for the next sweep.
Status discard_pending_drops(ImportRuntime& runtime, const std::vector<std::string>& tokens);

}  // namespace quendari::import
