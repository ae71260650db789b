#pragma once
// Reading one object of a record with the strict reader: each known key at
// most once, unknown keys skipped, required keys checked at the end.
#include <algorithm>
#include <array>
#include <bitset>
#include <string_view>

#include <fmt/format.h>

#include "core/result.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::content {

template <std::size_t N>
using RecordKeys = std::array<std::string_view, N>;

// `on_field(i)` reads the value of keys[i].
template <std::size_t N, class OnField>
void read_record(state::StrictJsonReader& r, std::string_view record, const RecordKeys<N>& keys,
                 std::bitset<N> required, OnField&& on_field) {
  r.begin_object(record);
  std::bitset<N> seen;
  while (auto key = r.next_key()) {
    auto it = std::find(keys.begin(), keys.end(), *key);
    if (it == keys.end()) {
      r.read_colon();
      r.skip_value();
      continue;
    }
    auto index = static_cast<std::size_t>(it - keys.begin());
    if (seen[index]) r.fail_after_space(fmt::format("duplicate field `{}`", keys[index]));
    seen.set(index);
    r.read_colon();
    on_field(index);
  }
  r.end_object();
  for (std::size_t i = 0; i < N; ++i)
    if (required[i] && !seen[i]) r.fail_here(fmt::format("missing field `{}`", keys[i]));
}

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
