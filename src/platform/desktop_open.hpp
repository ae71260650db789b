#pragma once
// Handing a folder, file or address to the desktop (the file manager or the
// user's browser) through the desktop's opener program.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::platform {

// Starts argv[0] (searched in PATH) with exactly these arguments and does not
// wait for it: no shell, its own process group, standard streams on
// /dev/null, reaped in the background when it ends. Answers its process id,
// or the system error text when it cannot be started.
Result<int> spawn_detached(const std::vector<std::string>& argv);

// The program that opens paths and addresses ("xdg-open"). Tests point it at a
// recording script; nothing else changes it.
std::string desktop_opener();
void set_desktop_opener(std::string program);

// Shows a folder or file in the file manager. The path is passed unchanged as
// the opener's only argument.
Status reveal_in_explorer(const std::filesystem::path& path);

// Opens the product web site in the user's browser without waiting for it.
Status open_product_website();

// The host name of an absolute address ("https://host:port/path" → "host").
std::string url_host(std::string_view url);

}  // namespace quendari::platform
