/*
 * Builds the value Java gets as its class path. build_class_path joins short, plain ASCII entries
 * directly; otherwise each entry becomes a percent-encoded file URL, the URLs go into a manifest,
 * and the manifest is zipped in memory and written to the instance's classpath.jar, which then
 * stands as the only entry. Conversion and zipping finish before the target is written, so an
 * entry that can't be converted leaves the disk as it was.
 */
#include "launch/class_path.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "state/file_safety.hpp"

namespace quendari::launch {

namespace {

// Bytes of the attribute per line, without the line end or the space that opens a continuation
// line. The longest line therefore holds 71 bytes, under the manifest format's limit of 72.
constexpr std::size_t kManifestPiece = 70;
// 1980-01-01 00:00:00, the earliest time a ZIP entry can carry, so the
// archive's bytes depend on the entries alone.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;

bool needs_escape(unsigned char b) {
  if (b < 0x20 || b == 0x7F || b >= 0x80) return true;
  switch (b) {
    case ' ': case '"': case '#': case '%': case '/': case '<': case '>': case '?': case '\\': case '`': case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Works on bytes, not characters, and expects a single path component, because a "/" would come
// out as "%2F". 张 is E5 BC A0 in UTF-8 and becomes "%E5%BC%A0".
std::string percent_encode(std::string_view component) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : component) {
    const auto b = static_cast<unsigned char>(c);
    if (needs_escape(b)) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> file_url(const std::string& entry) {
  if (entry.empty() || entry.front() != '/' || !is_valid_utf8(entry)) return std::nullopt;
  std::string url = "file://";
  std::size_t start = 1;
  while (start <= entry.size()) {
    const auto end = entry.find('/', start);
    const std::string_view part =
        std::string_view(entry).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty components (doubled or trailing slashes) add nothing.
    if (!part.empty()) url += "/" + percent_encode(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  struct stat st{};
  // The disk decides whether an entry is a folder. Java's class loader reads a URL ending in "/"
  // as a folder and any other as a JAR; a path that doesn't exist gets no slash.
  const bool folder = ::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (url == "file://" || (folder && !url.ends_with('/'))) url += '/';
  return url;
}

// Builds the one-entry archive in memory.
Result<std::string> manifest_jar_bytes(const std::string& manifest) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) return fail(zip_error_strerror(&error));
  // Takes a second reference: zip_close releases the archive's own, and the finished bytes are
  // read from this source afterwards. The holder gives this one back on each later return.
  zip_source_keep(buffer);
  struct SourceHolder {
    zip_source_t* source;
    ~SourceHolder() { zip_source_free(source); }
  } holder{buffer};

  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) return fail(zip_error_strerror(&error));
  // The source borrows the manifest's memory instead of copying it, so the text must stay alive
  // until zip_close has read it.
  zip_source_t* content = zip_source_buffer(archive, manifest.data(), manifest.size(), 0);
  zip_int64_t index = content ? zip_file_add(archive, "META-INF/MANIFEST.MF", content, ZIP_FL_ENC_RAW) : -1;
  if (index < 0) {
    // zip_file_add takes over the source only when it succeeds; after a failure it still has to be
    // freed here.
    if (content) zip_source_free(content);
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return fail(text);
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 6) != 0 ||
      zip_file_set_dostime(archive, entry, kDosTime, kDosDate, 0) != 0 || zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so its error text can still be read, and must be
    // copied before zip_discard frees it.
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return fail(text);
  }

  zip_stat_t st;
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) return fail(zip_error_strerror(zip_source_error(buffer)));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  if (got < 0 || static_cast<std::size_t>(got) != bytes.size()) return fail(zip_error_strerror(zip_source_error(buffer)));
  return bytes;
}

}  // namespace

// Each entry is counted with one separator, one more than the joined text has. With 200 entries of
// 59 bytes the total is 12,000 and still passes as text; one byte more needs the archive.
bool needs_classpath_jar(const std::vector<std::string>& entries) {
  std::size_t total = 0;
  for (const auto& entry : entries) {
    total += entry.size() + 1;
    for (char c : entry)
      if (static_cast<unsigned char>(c) >= 0x80 || c == ':') return true;
  }
  return total > kClassPathTextLimit;
}

Result<std::vector<std::string>> class_path_urls(const std::vector<std::string>& entries) {
  std::vector<std::string> urls;
  urls.reserve(entries.size());
  for (const auto& entry : entries) {
    auto url = file_url(entry);
    if (!url) return fail(kClassPathUnconvertible);
    urls.push_back(std::move(*url));
  }
  return urls;
}

std::string class_path_manifest(const std::vector<std::string>& urls) {
  std::string attribute = "Class-Path: ";
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) attribute += ' ';
    attribute += urls[i];
  }
  std::string text = "Manifest-Version: 1.0\r\n";
  // The cut ignores where a URL ends and may fall inside a "%E5"; a manifest reader joins the
  // lines again by dropping the line end and one space. URLs from class_path_urls are ASCII, so no
  // character is split.
  for (std::size_t at = 0; at < attribute.size(); at += kManifestPiece) {
    if (at > 0) text += ' ';
    text.append(attribute, at, kManifestPiece);
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

Status write_classpath_jar(const std::filesystem::path& target, const std::vector<std::string>& entries) {
  auto urls = class_path_urls(entries);
  if (!urls) return fail(urls.error());
  auto bytes = manifest_jar_bytes(class_path_manifest(*urls));
  if (!bytes) return fail(bytes.error());
  return state::write_file_atomically(target, *bytes);
}

std::string classpath_jar_path_text(const std::filesystem::path& data_dir, std::string_view instance_id) {
  return (data_dir / "runtime" / std::string(instance_id) / "classpath.jar").string();
}

Result<std::string> unsplittable_path(const std::filesystem::path& target, const std::filesystem::path& working_dir) {
  const std::string absolute = target.string();
  if (absolute.find(':') == std::string::npos) return absolute;
  std::error_code ec;
  // Both sides are resolved before the relative path is taken, because a ".." that crosses a
  // symbolic link would lead elsewhere. An error on either side leaves `relative` empty, which is
  // refused below.
  const auto from = std::filesystem::weakly_canonical(working_dir, ec);
  const auto to = ec ? target : std::filesystem::weakly_canonical(target, ec);
  const std::string relative = ec ? std::string() : to.lexically_relative(from).string();
  if (relative.empty() || relative.find(':') != std::string::npos) return fail(kPathWithSeparator);
  return relative;
}

Result<std::string> build_class_path(const std::filesystem::path& data_dir, std::string_view instance_id,
                                     const std::vector<std::string>& entries, const std::filesystem::path& working_dir) {
  std::vector<std::string> passed = entries;
  if (needs_classpath_jar(entries)) {
    const std::string target = classpath_jar_path_text(data_dir, instance_id);
    Q_TRY(write_classpath_jar(target, entries));
    auto argument = unsplittable_path(target, working_dir);
    if (!argument) return fail(argument.error());
    passed = {std::move(*argument)};
  }
  std::string joined;
  for (std::size_t i = 0; i < passed.size(); ++i) {
    if (i > 0) joined += ':';
    joined += passed[i];
  }
  return joined;
}

}  // namespace quendari::launch
