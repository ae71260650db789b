// Fuzzes the guarded archive opening, the entry-name checks over every entry
// and bounded, CRC-checked reads of each entry. The input reaches the code as
// a file (a memfd), as archives do.
#include <cstdint>
#include <string>

#include "formats/zip_archive.hpp"
#include "formats/zip_entry_name.hpp"
#include "tests/fuzz/memfd_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendari::fuzz::MemfdInput input(data, size);
  if (input.fd() < 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(input.fd());
  if (auto archive = quendari::formats::open_zip_archive(path)) {
    char buffer[4096];
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
      auto entry = archive->entry(i);
      if (!entry) continue;
      (void)quendari::formats::check_zip_entry_name(*entry);
      auto reader = archive->open_entry(i);
      if (!reader) continue;
      // At most 1 MiB per entry: a small input may claim a huge inflated size.
      for (std::size_t total = 0; total < (1u << 20);) {
        auto got = reader->read(buffer, sizeof buffer);
        if (!got || *got == 0) break;
        total += *got;
      }
    }
  }
  return 0;
}
