#pragma once
// Every operation that can fail answers Result<T>: the value, or the text the
// user is shown (Simplified Chinese, exactly as the launcher words it).
#include <expected>
#include <string>
#include <utility>

namespace quendari {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

inline Status ok() { return {}; }

}  // namespace quendari

// Returns the error of an expression of type Result<...> from the calling function.
#define Q_TRY(expr)                                    \
  do {                                                 \
    auto q_try_result_ = (expr);                       \
    if (!q_try_result_) return ::quendari::fail(std::move(q_try_result_.error())); \
  } while (0)
