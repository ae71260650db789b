#pragma once
// Small checks on what Modrinth answers about files, shared by the installer,
// the mod update and the catalogue.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::content {

// The file of a Modrinth version to download: the first object marked
// "primary": true, else the first element of "files".
Result<nlohmann::json> pick_primary_file(const nlohmann::json& version);

// The last component of a file name a server sent, when it is safe to write:
// not empty, no leading ".", no separator or control character, at most 180
// bytes. "dir/b.jar" gives "b.jar".
Result<std::string> check_download_file_name(std::string_view name);

// The text when it is 40 hexadecimal digits (either case), else nothing.
std::optional<std::string> valid_sha1_hex(const std::optional<std::string_view>& text);

// True when `value` is an array holding a string equal to one of `texts`.
bool json_array_has_any(const nlohmann::json* value, const std::vector<std::string>& texts);

// Whether the text holds a control character (U+0000–U+001F, U+007F–U+009F).
bool has_control_character(std::string_view text);

}  // namespace quendari::content
