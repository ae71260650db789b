#pragma once
// JSON text in its compact form, exactly as `dump(-1, ' ', false, replace)`
// writes it, but quick on long strings: an answer may carry a mesh of tens of
// megabytes as one base64 string, and the library checks that byte by byte.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quendari {

std::string compact_json(const nlohmann::json& value);
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace quendari
