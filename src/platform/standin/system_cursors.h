#pragma once

#include <cstdint>

// The stand-in's system cursor handles: load_cursor answers base + IDC id.
namespace platform::standin {

inline constexpr std::uintptr_t system_cursor_base = 0x0001'0000;

}  // namespace platform::standin
