// Fuzzes the NBT reader with the save cap. Oracle: whatever it accepts writes
// back to exactly the input bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/nbt_reader.hpp"
#include "formats/nbt_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto root = quendari::formats::read_nbt_root(input, quendari::formats::kNbtSaveLengthCap);
  if (!root) return 0;
  std::string again;
  if (!quendari::formats::write_nbt_document(again, root->name, root->value) || again != input) std::abort();
  return 0;
}
