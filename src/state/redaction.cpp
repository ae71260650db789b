#include "state/redaction.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>

#include "core/utf8.hpp"

namespace quendari::state {
namespace {

// Unicode white space (RE2's \s is ASCII only and leaves out \v).
#define Q_WS R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"

// Applied in this order, each on the output of the one before.
constexpr std::array<const char*, 4> patterns = {
    R"(sk-[A-Za-z0-9_-]{12,})",
    R"((?i)Bearer[)" Q_WS R"(]+[A-Za-z0-9._~+/=-]+)",
    R"((?i)(?:--accessToken|access_token|refresh_token|client_token|authorization|password|passwd|sessionid)[)" Q_WS
    R"(:=]+[^)" Q_WS R"(,;]+)",
    R"(eyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)",
};

#undef Q_WS

const std::array<std::unique_ptr<RE2>, 4>& compiled() {
  static const auto* res = [] {
    auto* out = new std::array<std::unique_ptr<RE2>, 4>();
    RE2::Options options;
    options.set_log_errors(false);
    for (std::size_t i = 0; i < patterns.size(); ++i) (*out)[i] = std::make_unique<RE2>(patterns[i], options);
    return out;
  }();
  return *res;
}

}  // namespace

std::string mask_credentials(std::string_view text) {
  std::string out = utf8_lossy(text);
  // The marker has no backslash, so it is inserted literally.
  const re2::StringPiece marker(redaction_marker.data(), redaction_marker.size());
  for (const auto& re : compiled()) {
    if (re->ok()) RE2::GlobalReplace(&out, *re, marker);
  }
  return out;
}

std::string redact_credentials(std::string_view text) {
  const std::string decoded = utf8_lossy(text);
  return mask_credentials(utf8_prefix(decoded, redaction_max_chars));
}

}  // namespace quendari::state
