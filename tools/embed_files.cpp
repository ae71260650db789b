// Build-time tool: turns the built interface folder into a C++ source holding
// every file Brotli-compressed, its MIME type, a perfect-hash lookup table and,
// for each HTML page, the SHA-256 sources of the scripts it loads.
//
//   embed_files <dist folder> <output .cpp>
//
// Refuses a page with an inline script: the window's policy would block it.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/embedded_table.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;
  std::string mime;
  std::string content;
  std::string compressed;
  std::string csp_sources;
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "embed_files: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string mime_for(const fs::path& p) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},         {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},    {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},          {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},        {".gif", "image/gif"},         {".ico", "image/x-icon"},
      {".woff", "font/woff"},         {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".txt", "text/plain"},         {".wasm", "application/wasm"},
  };
  auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::string brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    die("brotli compression failed");
  out.resize(out_size);
  return out;
}

std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr)) die("sha256 failed");
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The value of attribute `name` inside one start tag, or nothing.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  std::string low = lower(tag);
  size_t pos = 0;
  while ((pos = low.find(name, pos)) != std::string::npos) {
    bool starts = pos > 0 && std::isspace(static_cast<unsigned char>(low[pos - 1]));
    size_t eq = low.find_first_not_of(" \t\r\n", pos + name.size());
    if (!starts || eq == std::string::npos || low[eq] != '=') {
      pos += name.size();
      continue;
    }
    size_t v = low.find_first_not_of(" \t\r\n", eq + 1);
    if (v == std::string::npos) return std::nullopt;
    if (tag[v] == '"' || tag[v] == '\'') {
      size_t end = tag.find(tag[v], v + 1);
      if (end == std::string::npos) return std::nullopt;
      return tag.substr(v + 1, end - v - 1);
    }
    size_t end = tag.find_first_of(" \t\r\n>", v);
    return tag.substr(v, end - v);
  }
  return std::nullopt;
}

// The script sources of a page; dies on an inline script.
std::vector<std::string> page_scripts(const std::string& path, const std::string& html) {
  std::vector<std::string> sources;
  std::string low = lower(html);
  size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) die(path + ": unterminated <script> tag");
    std::string tag = html.substr(pos, tag_end - pos);
    auto src = attribute(tag, "src");
    size_t close = low.find("</script", tag_end);
    std::string body = close == std::string::npos ? "" : html.substr(tag_end + 1, close - tag_end - 1);
    if (!src || body.find_first_not_of(" \t\r\n") != std::string::npos)
      die(path + ": inline scripts are not allowed by the interface's content-security policy");
    sources.push_back(*src);
    pos = tag_end;
  }
  return sources;
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: embed_files <dist folder> <output .cpp>");
  fs::path root = argv[1];
  if (!fs::is_regular_file(root / "index.html")) die("no index.html in " + root.string() + " (interface build missing?)");

  std::vector<Entry> entries;
  for (auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    Entry e;
    e.path = "/" + fs::relative(item.path(), root).generic_string();
    e.mime = mime_for(item.path());
    e.content = read_file(item.path());
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  std::map<std::string, const Entry*> by_path;
  for (auto& e : entries) by_path[e.path] = &e;
  for (auto& e : entries) {
    if (e.mime != "text/html") continue;
    std::string sources;
    for (auto& src : page_scripts(e.path, e.content)) {
      auto it = by_path.find(src);
      if (it == by_path.end()) die(e.path + " loads " + src + ", which the interface build did not produce");
      if (!sources.empty()) sources += ' ';
      sources += "'sha256-" + sha256_base64(it->second->content) + "'";
    }
    e.csp_sources = sources;
  }
  for (auto& e : entries) e.compressed = brotli(e.content);

  size_t slot_count = 1;
  while (slot_count < entries.size() * 2) slot_count *= 2;
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
  for (;; ++seed) {
    slots.assign(slot_count, -1);
    bool clash = false;
    for (size_t i = 0; i < entries.size() && !clash; ++i) {
      auto s = quendari::app::path_hash(seed, entries[i].path) % slot_count;
      if (slots[s] >= 0) clash = true;
      else slots[s] = static_cast<std::int32_t>(i);
    }
    if (!clash) break;
  }

  std::ostringstream out;
  out << "// Generated by tools/embed_files.cpp from the built interface. Do not edit.\n"
      << "#include \"app/embedded_table.hpp\"\n\nnamespace quendari::app {\nnamespace {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "// " << entries[i].path << "\nconst unsigned char file_" << i << "[] = {";
    write_bytes(out, entries[i].compressed);
    out << "\n};\n";
  }
  out << "const EmbeddedFile files[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    auto& e = entries[i];
    out << "    {\"" << escape(e.path) << "\", \"" << e.mime << "\", {file_" << i << ", sizeof file_" << i << "}, "
        << e.content.size() << "u, \"" << escape(e.csp_sources) << "\"},\n";
  }
  out << "};\nconst std::int32_t slots[] = {";
  for (size_t i = 0; i < slots.size(); ++i) out << (i ? ", " : "") << slots[i];
  out << "};\n}  // namespace\n\nconst EmbeddedTable& embedded_table() {\n"
      << "  static const EmbeddedTable table{files, " << seed << "u, slots};\n  return table;\n}\n\n"
      << "}  // namespace quendari::app\n";

  fs::path target = argv[2];
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream file(temp, std::ios::binary);
    file << out.str();
    if (!file) die("cannot write " + temp.string());
  }
  fs::rename(temp, target);
  return 0;
}
