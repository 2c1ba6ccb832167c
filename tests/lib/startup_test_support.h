#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/test_locations.h"

// Shared by the start-up tests: a fresh folder per test and file helpers.
namespace startup_test {

namespace fs = std::filesystem;

// The built program the process tests start.
inline const std::string velquist_program = test_support::build_folder().string() + "/src/velquist";

// A token in the form the program makes them (a version-4 UUID).
inline const std::string sample_token = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// Names the processes whose command line mentions `folder` (a run's browser
// names its profile there).
inline std::vector<int> processes_naming(const fs::path& folder) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    // A process may end while it is read: its file then reads as empty.
    std::string command_line;
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
      command_line.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    if (command_line.find(folder.string()) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("velquist-startup-") {}
  // A program that crashed or was killed leaves its browser to notice the
  // closed pipe; it writes its profile on the way out, so the folder is
  // removed only after it has gone.
  ~TempFolder() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processes_naming(root()).empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

using test_support::folder_names;
using test_support::lines_of;
using test_support::read_bytes;
using test_support::write_bytes;

}  // namespace startup_test
