#pragma once
// Game resource names ("namespace:path" or a bare path) turned into the path
// of their file inside a resource pack or jar.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::schematics {

// assets/<namespace>/<kind>/<path>.<extension>, or the name error.
Result<std::string> check_resource_name(std::string_view name, std::string_view kind, std::string_view extension);

// The namespace and the path of a name ("minecraft" when it names none).
std::pair<std::string_view, std::string_view> split_resource_name(std::string_view name);

}  // namespace quendari::schematics
