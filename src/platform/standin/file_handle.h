#pragma once

#include <cstdint>

namespace platform::standin {

// A held file's handle is its descriptor; this one holds none.
inline constexpr std::intptr_t closed_file_handle = -1;

}  // namespace platform::standin
