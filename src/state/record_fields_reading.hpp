#pragma once
// The strict reading of one record object, shared by every record of
// state.json: unknown keys skipped, a repeated key or a missing required key
// refused with the reader's message.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/result.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::state {

template <std::size_t N>
using Keys = std::array<std::string_view, N>;

// Reads one object of a record: `on_field(i)` reads the value of keys[i].
// Keys not in `required` may be left out.
template <std::size_t N, class OnField>
void read_record(StrictJsonReader& r, std::string_view record, const Keys<N>& keys,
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

// The name the reader gives an unsigned width in its refusals.
template <class T>
constexpr std::string_view unsigned_type_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else return "u64";
}

template <class T>
T read_unsigned_as(StrictJsonReader& r) {
  return static_cast<T>(r.read_unsigned(std::numeric_limits<T>::max(), unsigned_type_name<T>()));
}

// Runs `read_top` over the whole text; only white space may follow.
template <class ReadTop>
auto read_whole_text(std::string_view text, ReadTop&& read_top)
    -> Result<decltype(read_top(std::declval<StrictJsonReader&>()))> {
  StrictJsonReader r(text);
  try {
    auto value = read_top(r);
    r.finish();
    return value;
  } catch (const JsonReadError& e) {
    return fail(e.message);
  }
}

}  // namespace quendari::state
