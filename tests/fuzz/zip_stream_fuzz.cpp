// Fuzzes the streaming ZIP reader as natives and agent jars use it: every
// entry's recorded facts, lookup by name and streamed data under both limits.
#include <cstdint>
#include <string>

#include "formats/zip_stream_reader.hpp"
#include "tests/fuzz/memfd_input.hpp"

using quendari::formats::ZipStreamReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendari::fuzz::MemfdInput input(data, size);
  if (input.fd() < 0) return 0;
  auto archive = ZipStreamReader::open_descriptor(input.fd());
  if (!archive) return 0;
  std::uint64_t seen = 0;
  const auto sink = [&seen](std::string_view block) -> quendari::Status {
    seen += block.size();
    return quendari::ok();
  };
  for (std::uint64_t i = 0; i < archive->entry_count() && i < 256; ++i) {
    auto entry = archive->entry(i);
    if (!entry) continue;
    (void)archive->locate(entry->name);
    (void)archive->stream(i, 1 << 20, ZipStreamReader::Overrun::refuse, "too long", sink);
    (void)archive->stream(i, 4096, ZipStreamReader::Overrun::truncate, "too long", sink);
  }
  return 0;
}
