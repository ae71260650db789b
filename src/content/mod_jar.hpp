#pragma once
// Reading a mod jar's metadata entries.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "content/local_mod.hpp"
#include "formats/jar_entry_reader.hpp"

namespace quendari::content {

// Metadata entries larger than this are passed over.
inline constexpr std::uint64_t kJarTextMaxBytes = 131'072;

// The entry as UTF-8 text; nothing when it is absent, larger than 128 KiB,
// unreadable or not UTF-8.
std::optional<std::string> read_jar_text(const formats::JarEntryReader& jar, std::string_view entry);

// Adds what the regular file `jar` declares (JSON metadata first, then the
// TOML files) to `mod`. A file that is not a ZIP archive adds nothing.
void read_mod_jar_metadata(const std::filesystem::path& jar, LocalMod& mod);

}  // namespace quendari::content
