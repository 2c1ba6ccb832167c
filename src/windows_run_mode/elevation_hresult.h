#pragma once

#include <cstdint>

// An elevated launch's error as the HRESULT it stands for, to tell the
// person's refusal of the confirmation (ERROR_CANCELLED) from a failure.
namespace velquist_lib::windows_run_mode {

inline constexpr std::uint32_t hresult_cancelled = 0x800704C7;

// HRESULT_FROM_WIN32.
inline std::uint32_t hresult_from_win32(std::uint32_t code) {
  return code == 0 || (code & 0x80000000u) != 0 ? code : ((code & 0xFFFFu) | 0x80070000u);
}

}  // namespace velquist_lib::windows_run_mode
