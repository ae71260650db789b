// Fuzzes the strict JSON reader the records go through: any value skipped,
// then only white space; a refusal is a JsonReadError and nothing else.
#include <cstdint>
#include <string_view>

#include "state/strict_json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quendari::state::StrictJsonReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    reader.skip_value();
    reader.finish();
  } catch (const quendari::state::JsonReadError&) {
  }
  return 0;
}
