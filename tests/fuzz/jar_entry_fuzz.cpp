// Fuzzes the jar entry reader from a checked descriptor: the archive limits,
// the lookup of the names the launcher asks for and bounded reads of them.
#include <cstdint>
#include <string_view>

#include "formats/jar_entry_reader.hpp"
#include "tests/fuzz/memfd_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendari::fuzz::MemfdInput input(data, size);
  if (input.fd() < 0) return 0;
  auto jar = quendari::formats::JarEntryReader::open_descriptor(input.fd());
  if (!jar) return 0;
  for (std::string_view name : {"fabric.mod.json", "META-INF/mods.toml", "version.json", "pack.png", "a"}) {
    (void)jar->entry_size(name);
    (void)jar->read_entry(name, 1 << 20);
  }
  return 0;
}
