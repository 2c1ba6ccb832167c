#pragma once

#include <expected>
#include <string>
#include <utility>

namespace core {

// Most operations fail with the product's own text; those that fail with a
// record use Result<T, TheirRecord>.
template <class T, class E = std::string>
using Result = std::expected<T, E>;

using Status = Result<void>;

template <class E>
[[nodiscard]] std::unexpected<std::decay_t<E>> fail(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

inline std::unexpected<std::string> fail(const char* error) {
  return std::unexpected<std::string>(std::string(error));
}

}  // namespace core

// Propagates the error of a Result; yields its value otherwise. A statement
// expression, which g++ and mingw both accept.
#define TRY(expression)                                                 \
  __extension__({                                                       \
    auto _vq_try_result = (expression);                                 \
    if (!_vq_try_result) [[unlikely]]                                   \
      return ::std::unexpected(::std::move(_vq_try_result).error());    \
    ::std::move(_vq_try_result).value();                                \
  })
