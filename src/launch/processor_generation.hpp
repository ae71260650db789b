#pragma once
// Whether a processor, judged by its marketing name, is recent enough (about
// 2018 or later) for the automatic low-pause collector.
#include <string_view>

namespace quendari::launch {

bool is_newer_processor(std::string_view name);

}  // namespace quendari::launch
