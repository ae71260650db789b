#pragma once
// Files dropped onto the main window, as the desktop hands them over (a
// text/uri-list), turned into the paths the page is told about, or into the
// one reason the whole drop was refused.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace quendari::platform {

inline constexpr const char* kDropTooManyFiles = "一次最多拖入 30 个文件。";
inline constexpr const char* kDropBadPath = "拖入文件的路径无效或过长。";
inline constexpr const char* kDropUnreadableName = "文件路径包含无法识别的字符";

inline constexpr std::size_t kDropMaxFiles = 30;
inline constexpr std::size_t kDropMaxPathUnits = 32'768;  // UTF-16 code units

// The local paths of a text/uri-list (lines end in CRLF, "#" lines are
// comments), in order, or the message that refuses the whole drop. Only
// file: addresses of this machine are paths: a web link dragged from a
// browser is refused, never fetched.
Result<std::vector<std::string>> read_dropped_uri_list(std::string_view uri_list);

// "files-dropped" with {"paths": [...]}, or "file-drop-error" with the
// message; a failure to emit is ignored.
void emit_drop_event(AppHandle& app, const Result<std::vector<std::string>>& outcome);

// Both of the above, for one drop.
void deliver_dropped_uri_list(AppHandle& app, std::string_view uri_list);

}  // namespace quendari::platform
