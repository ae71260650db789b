#pragma once
// Time limits of modpack downloads, kept with the import runtime so tests can
// shrink them.
#include <chrono>

namespace quendari::import {

struct PackTimeouts {
  std::chrono::seconds connect{10};
  std::chrono::seconds request{300};  // each request, its redirects and body included
};

}  // namespace quendari::import
