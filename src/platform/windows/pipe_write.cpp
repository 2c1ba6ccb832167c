#include "src/platform/pipe_write.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "src/platform/windows/last_error.h"

namespace platform {

namespace {

// How long the writer rests on a full pipe before it looks at the stop again.
constexpr DWORD room_wait_ms = 5;

}  // namespace

core::Status write_pipe_until_stopped(PipeEnd& pipe, std::string_view bytes, std::stop_token stop) {
  const HANDLE handle = reinterpret_cast<HANDLE>(pipe.native());
  // An anonymous pipe is a named pipe: without waiting, a full pipe takes
  // what fits (maybe nothing) and the writer comes back to look at the stop.
  DWORD mode = PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr))
    return core::fail("write pipe: " + windows::last_windows_error().text());
  while (!bytes.empty()) {
    if (stop.stop_requested()) return core::fail(std::string(pipe_write_stopped_text));
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (!::WriteFile(handle, bytes.data(), want, &put, nullptr))
      return core::fail("write pipe: " + windows::last_windows_error().text());
    bytes.remove_prefix(put);
    if (put == 0) ::Sleep(room_wait_ms);
  }
  return {};
}

}  // namespace platform
