// Fuzzes the invite-code reader. Oracle: a code it accepts, written again,
// reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "multiplayer/invite_code.hpp"

// The moment the seeds' codes are valid at.
constexpr std::uint64_t kNow = 1'700'000'000;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto invite = quendari::multiplayer::parse_invite(input, kNow);
  if (!invite) return 0;
  auto again = quendari::multiplayer::parse_invite(quendari::multiplayer::encode_invite(*invite), kNow);
  if (!again || *again != *invite) std::abort();
  return 0;
}
