#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"

// Child processes this program starts and owns: three pipes as standard
// streams, no console window, a tree that ends as one and ends with the
// program however the program ends (Windows: a job object that kills its
// processes when the program's handle to it closes; the stand-in: the child
// leads its own group, is the subreaper of its descendants and is killed
// when the program ends), and the system's environment sources for a clean
// environment. Failures carry the system's text for logs; callers show their
// own.
namespace platform {

// One end of an anonymous pipe; closes itself.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(std::intptr_t native) : native_(native) {}
  PipeEnd(PipeEnd&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
  PipeEnd& operator=(PipeEnd&& other) noexcept;
  ~PipeEnd();
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  explicit operator bool() const { return native_ != -1; }
  std::intptr_t native() const { return native_; }
  void close();

 private:
  std::intptr_t native_ = -1;
};

// Reads once: whatever the pipe holds, up to `capacity` bytes; blocks until
// it holds something; 0 once the writer has closed its end.
core::Result<std::size_t> read_pipe(PipeEnd& pipe, char* buffer, std::size_t capacity);
// Writes all of `bytes`, blocking while the pipe is full; fails (without a
// signal) once the reader has gone.
core::Status write_pipe(PipeEnd& pipe, std::string_view bytes);

// What to start. The program is a resolved file path; the environment is the
// whole environment of the child (nothing is inherited besides it).
struct ChildLaunch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> environment;
  std::string working_directory;
};

// What names one started tree across runs of the program: the root's id and
// the system's start time for it, the boot they count from, and the mark
// every process of the tree carries (the stand-in: an environment entry the
// launch gives the child, which its descendants inherit), so that neither an
// id used again, a reboot nor an unrelated process ever matches.
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;  // the stand-in: clock ticks after boot
  std::string boot_id;           // 32 lower-case hexadecimal digits
  std::string tree_mark;         // 32 lower-case hexadecimal digits
};

// A started child and its tree. Thread-safe only under its owner's lock.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // The exit code without waiting; none while it runs.
  virtual core::Result<std::optional<std::int32_t>> exit_code_now() = 0;
  // Starts ending every process of the tree.
  virtual core::Status kill_tree() = 0;
  // Waits at most `limit` for the child to exit; none when the limit passed.
  virtual core::Result<std::optional<std::int32_t>> wait_exit(std::chrono::milliseconds limit) = 0;
  // The system's process id, for logs and tests.
  virtual std::uint32_t system_id() const = 0;
  // What a later run needs to end the tree should this program be killed;
  // none where the system ends the tree with the program by itself.
  virtual std::optional<ProcessIdentity> identity() const = 0;
};

// Ends what is left of a tree a killed run of the program started: every
// process of this boot that carries the tree's mark and started no earlier
// than its root, the root itself and descendants that left its group or
// session included. Nothing else is touched: a process without the mark, one
// of another boot or an identity of another boot ends nothing. Blocks while
// the processes are read.
void end_leftover_process_tree(const ProcessIdentity& root);

// This boot of the system as 32 lower-case hexadecimal digits; none where the
// system does not say.
std::optional<std::string> current_boot_id();

struct LaunchedChild {
  std::unique_ptr<ChildProcess> process;
  PipeEnd stdin_write;
  PipeEnd stdout_read;
  PipeEnd stderr_read;
};

// Starts the child with its tree container set up before it runs (Windows:
// suspended, assigned to a new job, then resumed; stand-in: its own process
// group from the start), with no window.
core::Result<LaunchedChild> launch_child_process(const ChildLaunch& launch);

// ---- Paths as this system reads them ----

// True where commands and paths read as on Windows (drives, "\\" and "/"
// separators, ";" lists, PATHEXT); false on the stand-in (POSIX paths).
bool uses_windows_paths();
// An existing file (links followed) that is not a directory and not a link or
// junction itself: what may be started.
bool is_launchable_file(const std::string& path);
// An existing directory (links followed) that is not itself a link or junction.
bool is_plain_directory(const std::string& path);

// ---- The environment sources ----

enum class EnvironmentSource : std::uint8_t {
  machine,   // HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment
  user,      // HKCU\Environment
  volatile_  // HKCU\Volatile Environment
};

// One value of a source with its registry type (reg_type::sz, expand_sz,
// multi_sz, or another) and its data as UTF-16LE bytes.
struct EnvironmentSourceValue {
  std::string name;  // UTF-8; a name that was not valid UTF-16 is left out
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// Every readable value of the source; nothing when the key is missing or
// cannot be opened. The stand-in's machine source is /etc/environment (and
// the login PATH when it names none), its volatile source the per-login
// variables of this process (HOME, USER, LOGNAME, TMPDIR); it keeps no user
// source.
std::vector<EnvironmentSourceValue> read_environment_source(EnvironmentSource source);

}  // namespace platform
