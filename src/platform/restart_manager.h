#pragma once

#include <cstdint>
#include <string>

#include "src/platform/desktop_types.h"

// The Windows Restart Manager over one file: which processes hold it, and
// asking them to shut down. Windows: rstrtmgr; the stand-in: the processes
// whose open files or mappings name the file, asked to end with SIGTERM.
namespace platform {

namespace restart_manager_error {
inline constexpr std::uint32_t more_data = 234;      // ERROR_MORE_DATA
inline constexpr std::uint32_t fail_shutdown = 351;  // ERROR_FAIL_SHUTDOWN
}  // namespace restart_manager_error

// One session (RmStartSession with no flags); ended with end().
class RestartManagerSession {
 public:
  static Win32Result<RestartManagerSession> start();
  RestartManagerSession(RestartManagerSession&& other) noexcept;
  RestartManagerSession& operator=(RestartManagerSession&&) = delete;
  RestartManagerSession(const RestartManagerSession&) = delete;
  // Ends the session if end() was not called.
  ~RestartManagerSession();

  // RmRegisterResources with exactly this one file.
  Win32Result<void> register_file(const std::string& path);
  // RmGetList with an array of zero: the number of processes using the
  // registered files, or restart_manager_error::more_data when there are any
  // (the answer the system gives for a zero-sized array).
  Win32Result<std::uint32_t> affected_count();
  // RmShutdown(0) without a callback: asks them to end and waits for them;
  // fail_shutdown when one did not end.
  Win32Result<void> shutdown();
  // RmEndSession.
  Win32Result<void> end();

 private:
  explicit RestartManagerSession(std::uint32_t handle) : handle_(handle), open_(true) {}
  std::uint32_t handle_ = 0;
  bool open_ = false;
};

}  // namespace platform
