#pragma once
// Which download sources failed lately, so that mirror candidates are tried
// with the recently failing ones last. Process-wide, never written to disk.
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"

namespace quendari::net {

// How long a failure counts against its source.
inline constexpr std::uint64_t SOURCE_FAILURE_SECONDS = 90;

// The origin of `url` ("scheme://host[:port]"), "null" when opaque, "" when not an address.
std::string source_failure_key(std::string_view url);

// Remembers that the source of `url` failed with `error`. A missing file, a bad
// request and a cancellation say nothing about the source and are not kept.
void record_source_failure(std::string_view url, std::string_view error, const Clock& clock = *system_clock());

// The same list, sources without a recent failure first; each group keeps its order.
std::vector<std::string> order_sources_by_failures(std::vector<std::string> urls,
                                                   const Clock& clock = *system_clock());

}  // namespace quendari::net
