#pragma once
// application/x-www-form-urlencoded bodies, pairs kept in the order given.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendari::accounts {

std::string form_body(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

}  // namespace quendari::accounts
