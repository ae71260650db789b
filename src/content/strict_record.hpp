#pragma once
// Content caches are read with the same strict record reading as state.json;
// what is their own is reading a whole cache text into one value.
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "state/record_fields_reading.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::content {

template <std::size_t N>
using RecordKeys = state::Keys<N>;
using state::read_record;

// Runs `read_top` over the whole text; only white space may follow.
template <class ReadTop>
auto read_whole_text(std::string_view text, ReadTop&& read_top)
    -> Result<decltype(read_top(std::declval<state::StrictJsonReader&>()))> {
  state::StrictJsonReader r(text);
  try {
    auto value = read_top(r);
    r.finish();
    return value;
  } catch (const state::JsonReadError& e) {
    return fail(e.message);
  }
}

}  // namespace quendari::content
