/*
 * Keeps the custom themes and the selected theme's id in one JSON document on disk, and answers
 * whether a requested theme can be used. Loading goes in stages that rely on each other: a bounded
 * read, a strict check of the structure, a plain parse, then validation of the entries. Saving
 * writes what it is handed without checking it, so the caller must pass themes that are already
 * normalised. Resolving an action reads the library just when a name comes without inline content.
 */
#include "themes/theme_library.hpp"

#include <bitset>
#include <cerrno>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "state/file_safety.hpp"
#include "state/record_fields_reading.hpp"
#include "themes/builtin_themes.hpp"
#include "themes/theme_validation.hpp"

namespace quendari::themes {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kLibraryLimit = 131072;
constexpr const char* kBadLibrary = "本机主题库格式错误";
constexpr std::size_t kInlineThemeLimit = 8192;

// The file's bytes (at most one more than the limit), nothing when there is
// no file. Only a regular file is read: a link, FIFO or folder is refused at
// once instead of being followed or blocking the reader.
Result<std::optional<std::string>> read_library_file(const fs::path& path) {
  auto file = formats::open_regular_file(path);
  if (!file) {
    // A missing file is the normal state before the first save, so it becomes an empty optional,
    // not an error.
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP || errno == EINVAL) return fail(kBadLibrary);
    return fail(last_system_error());
  }
  // Asking for one byte past the limit tells a file of exactly 131072 bytes from a longer one
  // without reading all of a huge file.
  auto bytes = formats::read_up_to(*file, 0, kLibraryLimit + 1);
  if (!bytes) return fail(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

// `selected` a string and `themes` a list, each once; other keys skipped.
bool well_formed(std::string_view text) {
  auto read = state::read_whole_text(text, [](state::StrictJsonReader& r) {
    static constexpr state::Keys<2> keys{"selected", "themes"};
    // The index passed to the callback follows `keys`: 0 is `selected`, 1 is `themes`.
    state::read_record(r, "struct Library", keys, std::bitset<2>("11"), [&](std::size_t i) {
      if (i == 0) {
        (void)r.read_string();
        return;
      }
      r.begin_list("a sequence");
      while (r.next_element()) r.skip_value();
      r.end_list();
    });
    return true;
  });
  return read.has_value();
}

}  // namespace

fs::path theme_library_path(const fs::path& data_dir) { return data_dir / "themes" / "library.json"; }

Result<Library> load_theme_library(const fs::path& data_dir) {
  auto bytes = read_library_file(theme_library_path(data_dir));
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return Library{};
  if ((*bytes)->size() > kLibraryLimit) return fail("主题库超过大小限制");
  if (!well_formed(**bytes)) return fail(kBadLibrary);
  const json document = json::parse(**bytes, nullptr, false);
  if (document.is_discarded()) return fail(kBadLibrary);
  Library library;
  // Indexing a const json by a missing key is undefined and get throws on a wrong type;
  // well_formed has ruled out both by now.
  library.selected = document["selected"].get<std::string>();
  for (const auto& theme : document["themes"]) {
    // One invalid theme fails the whole load with that theme's own message; no partial library is
    // returned.
    auto normal = validate_theme(theme);
    if (!normal) return fail(normal.error());
    library.themes.push_back(std::move(*normal));
  }
  return library;
}

Status save_theme_library(const fs::path& data_dir, const Library& library) {
  ordered_json document{{"selected", library.selected}, {"themes", library.themes}};
  return state::write_file_atomically(theme_library_path(data_dir), document.dump(2));
}

std::string theme_library_json(const Library& library) {
  return ordered_json{{"selected", library.selected}, {"themes", library.themes}}.dump();
}

Status resolve_theme_action(const fs::path& data_dir, const std::optional<std::string>& name,
                            const std::optional<std::string>& content) {
  // Inline content wins over a name, which is then ignored. Its size is checked in bytes before
  // parsing: 8192 pass, 8193 do not.
  if (content) {
    if (content->size() > kInlineThemeLimit) return fail("主题内容过大");
    const json theme = json::parse(*content, nullptr, false);
    if (theme.is_discarded()) return fail("主题不是有效 JSON");
    auto normal = validate_theme(theme);
    if (!normal) return fail(normal.error());
    return ok();
  }
  if (!name) return fail("请选择主题");
  // The library is loaded before the built-in themes are searched, so a damaged file refuses even
  // a built-in name.
  auto library = load_theme_library(data_dir);
  if (!library) return fail(library.error());
  auto named = [&](const json& theme) { return theme.contains("id") && theme["id"] == *name; };
  const auto builtins = builtin_themes();
  if (std::any_of(builtins.begin(), builtins.end(), named) ||
      std::any_of(library->themes.begin(), library->themes.end(), named))
    return ok();
  return fail("找不到这个主题");
}

}  // namespace quendari::themes
