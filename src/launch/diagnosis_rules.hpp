#pragma once
// The fixed rules that give a failed run its first explanation: plain
// substring tests over lower-cased log lines, tried in table order.
#include <span>
#include <string_view>
#include <vector>

namespace quendari::launch {

struct DiagnosisRule {
  std::string_view title;
  std::string_view detail;
  std::vector<std::string_view> needles;  // lower case
  std::string_view suggestion;
};

std::span<const DiagnosisRule> diagnosis_rules();

inline constexpr std::string_view kNoMatchSummary =
    "游戏没有正常结束，目前的本次日志不足以确定原因。退出码本身不是诊断结论，可以查看日志或使用 AI 分析。";
inline constexpr std::string_view kNoMatchSuggestion =
    "保留本次日志与存档，检查最近新增的模组、资源包或 Java 设置；不要直接清空实例。";
inline constexpr std::string_view kLaunchCheckFailedPrefix = "启动检查未通过：";
inline constexpr std::string_view kTitleLaunchFailed = "游戏未能启动";
inline constexpr std::string_view kTitleAbnormalEnd = "游戏异常结束";
inline constexpr std::string_view kLaunchErrorFile = "启动器检查";
inline constexpr std::string_view kRunLogFile = "launcher.log";

}  // namespace quendari::launch
