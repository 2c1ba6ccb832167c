#pragma once

#include <string_view>

namespace shell {

// The type's full name with its namespaces ("app::windows::RunModeState"), as
// state lookups and log lines name it. From the compiler's function signature,
// so it costs nothing at run time.
template <class T>
constexpr std::string_view type_name() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::string_view marker = "T = ";
  constexpr auto begin = signature.find(marker) + marker.size();
  constexpr auto end = signature.find_first_of(";]", begin);
  return signature.substr(begin, end - begin);
}

}  // namespace shell
