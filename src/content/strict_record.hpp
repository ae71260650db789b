#pragma once
// Content caches are read with the same strict record reading as state.json.
#include "state/record_fields_reading.hpp"

namespace quendari::content {

template <std::size_t N>
using RecordKeys = state::Keys<N>;
using state::read_record;
using state::read_whole_text;

}  // namespace quendari::content
