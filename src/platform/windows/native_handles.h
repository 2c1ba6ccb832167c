#pragma once

#include <windows.h>

#include <cstdint>

#include "src/platform/desktop_types.h"

// The ports' handles and records as the system's types, for the files of the
// Windows ports that pass them to the system.
namespace platform::windows {

inline HDC to_hdc(Hdc dc) {
  return reinterpret_cast<HDC>(dc.value);
}

inline Rect from_rect(const RECT& r) {
  return Rect{r.left, r.top, r.right, r.bottom};
}

// A file object's handle, held as a number.
inline HANDLE to_handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}
// The number of a file object that holds no handle.
inline const std::intptr_t closed_file_handle =
    reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

}  // namespace platform::windows
