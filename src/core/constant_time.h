#pragma once

#include <string_view>

namespace core {

// Whether two secrets are equal, in a time that depends on their lengths only,
// not on where they first differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace core
