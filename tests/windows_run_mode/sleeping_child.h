#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <utility>

#include "src/platform/processes.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/windows_run_mode/process_identity.h"

extern char** environ;

namespace test_support {

// A real process of the user that the model knows as a peer of the root,
// running this program's image unless told another.
class SleepingChild {
 public:
  explicit SleepingChild(platform::standin::Desktop& desktop,
                         std::string image_path = "C:\\Program Files\\Vel Quist\\velquist.exe") {
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ), 0);
    platform::standin::ProcessSpec spec;
    spec.image_path = std::move(image_path);
    desktop.add_peer_process(static_cast<platform::ProcessId>(pid_), spec);
  }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;
  ~SleepingChild() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      (void)reap();
    }
  }
  platform::ProcessId id() const { return static_cast<platform::ProcessId>(pid_); }
  // The signal that ended it, once it has ended.
  int reap() {
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  bool running() const { return !reaped_ && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
};

inline std::uint64_t creation_time_of(platform::ProcessId id) {
  auto process = platform::open_process(platform::process_access::query_limited_information, id);
  EXPECT_TRUE(process);
  if (!process) return 0;
  return velquist_lib::windows_run_mode::read_process_creation_time(*process).value_or(0);
}

}  // namespace test_support
