#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// The Chromium browser process behind one webview environment.
namespace platform::standin {

inline constexpr std::string_view chromium_executable = "/usr/bin/chromium";
// Where a headless browser's first tab starts.
inline constexpr std::string_view chromium_first_tab_url = "about:blank";

struct ChromiumCommandLineInputs {
  std::filesystem::path user_data_folder;
  std::vector<std::string> browser_arguments;
  bool headless = true;                             // no display to show windows on
  bool as_root = false;                             // Chromium's sandbox refuses root
  std::optional<std::string> additional_arguments;  // WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS
};

// Executable first; the caller's and the variable's switches last, so they win.
std::vector<std::string> chromium_command_line(const ChromiumCommandLineInputs& inputs);

// The launcher's line for an application window at url: the browser's own
// line without the debugging pipe and the start without windows, and --app.
std::vector<std::string> application_window_command_line(const ChromiumCommandLineInputs& inputs,
                                                         std::string_view url);

// Hands an application window at url (no tab strip, no address bar) to the
// browser already running on the same user-data folder, through its process
// singleton; waits for the launcher to end, at most limit. Its output is
// appended to log_file.
core::Status open_application_window(const std::vector<std::string>& launcher_line,
                                     const std::filesystem::path& log_file,
                                     std::chrono::milliseconds limit);

// The words of a browser-arguments text, split at white space.
std::vector<std::string> split_browser_arguments(std::string_view text);

struct ProcessExit {
  bool signalled = false;
  int code = 0;  // exit code, or the signal number

  bool clean() const { return !signalled && code == 0; }
  std::string text() const;  // "exit code 1", "killed by signal 9"
};

class ChromiumProcess {
 public:
  // Runs once on the reaper thread when the process has ended.
  using ExitHandler = std::function<void(const ProcessExit&)>;

  // Starts the browser in its own process group, with one end of a socket pair
  // as its debugging pipe (fds 3 and 4) and stdout/stderr into log_file.
  static core::Result<std::unique_ptr<ChromiumProcess>> start(
      const std::vector<std::string>& command_line, const std::filesystem::path& log_file,
      ExitHandler on_exit);
  ~ChromiumProcess();  // kills what is left of the group and joins the reaper
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  int pid() const;

  // Our end of the debugging pipe; the caller owns it from then on.
  int take_pipe();

  // The exit, once the process has ended within timeout.
  std::optional<ProcessExit> wait_for_exit(std::chrono::milliseconds timeout);

  // SIGKILL to the browser and every process it started.
  void kill_group();
  // The same, then waits within limit until none of them runs any more, so
  // that the next browser on the profile finds its files let go; whether
  // they all ended.
  bool end_group(std::chrono::milliseconds limit);

 private:
  struct State;
  explicit ChromiumProcess(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform::standin
