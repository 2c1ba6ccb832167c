#include "src/shell/invoke.h"

#include "src/core/ascii.h"

namespace shell {

std::optional<std::string> Invoke::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (core::equal_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace shell
