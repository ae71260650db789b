#pragma once
// Whole NBT documents of an exact size, for the caps of level.dat and chunks.
#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/fakes/nbt_builder.hpp"

namespace quendari::fakes {

// A root compound of byte arrays (each within the save reader's cap of
// 1,000,000 elements) whose whole document is exactly `size` bytes.
inline std::string nbt_document_of_size(std::size_t size) {
  constexpr std::size_t kEntryHead = 1 + 2 + 1 + 4;  // tag, name length, "a", count
  constexpr std::size_t kMaxArray = 1'000'000;
  std::size_t payload = size - 4;  // root tag, empty root name, end tag
  NbtBytes b;
  b.root();
  while (payload > 0) {
    std::size_t n = std::min(kMaxArray, payload - kEntryHead);
    // Leave room for one more entry head if something would remain.
    if (payload - kEntryHead - n != 0 && payload - kEntryHead - n < kEntryHead) n -= kEntryHead;
    b.entry(7, "a").i32(static_cast<std::int32_t>(n)).raw(std::string(n, '\x2A'));
    payload -= kEntryHead + n;
  }
  b.end();
  return b.str();
}

}  // namespace quendari::fakes
