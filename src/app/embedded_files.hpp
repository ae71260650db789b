#pragma once
// Lookup in the table of embedded interface files and the order in which a
// request path of the page is resolved to one of them.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/embedded_table.hpp"

namespace quendari::app {

class EmbeddedFiles {
 public:
  explicit EmbeddedFiles(const EmbeddedTable& table) : table_(table) {}

  // The entry stored under exactly this path ("/index.html"), or nothing.
  const EmbeddedFile* find(std::string_view path) const;
  // The decompressed bytes of a path, in a fresh buffer; nothing for an unknown path.
  std::optional<std::string> content(std::string_view path) const;
  std::vector<std::string_view> paths() const;
  // What a page adds to the policy's script-src (its script hash); empty otherwise.
  std::string_view csp_sources(std::string_view path) const;

 private:
  const EmbeddedTable& table_;
};

// The files of this build.
const EmbeddedFiles& interface_files();

// Resolves a request path of the page to a stored path: an empty path means
// the page; then the path itself, the path with ".html", the path with
// "/index.html", and last the page itself. Nothing only if even the page is missing.
std::optional<std::string> resolve_interface_path(std::string_view request_path,
                                                  const std::function<bool(std::string_view)>& exists);

}  // namespace quendari::app
