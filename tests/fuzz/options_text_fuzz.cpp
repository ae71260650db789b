// Fuzzes the readers of the game's key-value files (options.txt,
// server.properties): line splitting, value lookup, and rewriting, whose
// result must read back the values it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/option_files.hpp"
#include "content/properties_text.hpp"

using namespace quendari::content;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)split_config_lines(text);
  (void)properties_value(text, "level-name");
  (void)option_line_value(text, "lang");
  (void)has_option_line(text, "maxFps");
  (void)escape_properties_value(text);
  const OptionEntries entries = {{"maxFps", "60"}, {"lang", "zh_cn"}};
  const std::string rewritten = rewrite_key_value_text(text, entries, ':');
  if (option_line_value(rewritten, "maxFps") != std::optional<std::string>("60")) std::abort();
  return 0;
}
