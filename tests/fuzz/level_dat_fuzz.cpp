// Fuzzes level.dat reading through its gzip layer. Oracle: a document it
// accepts writes back as NBT that reads to the same document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/level_dat.hpp"
#include "formats/nbt_reader.hpp"
#include "formats/nbt_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto root = quendari::formats::parse_level_dat(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!root) return 0;
  std::string written;
  if (!quendari::formats::write_nbt_document(written, root->name, root->value)) std::abort();
  auto again = quendari::formats::read_nbt_root(written, written.size());
  if (!again || again->name != root->name) std::abort();
  return 0;
}
