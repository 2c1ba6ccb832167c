#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "src/core/clock.h"

namespace velquist_lib::runtime_logging {

struct LogFileSinkOptions {
  std::filesystem::path folder;
  std::string base_name = "Velquist";  // the active file is "<base>.log"
  std::uint64_t rotation_bytes = 10'000'000;
  std::size_t kept_rotated_files = 5;
};

// The log file: lines appended to "Velquist.log"; when a line would take the
// file past the rotation size, the file is renamed "Velquist_<UTC time>.log"
// and a new one starts; only the newest rotated files are kept. Lines are
// collected and written whole, so a reader sees whole lines but for the
// last one being written. Used by the writer thread only (not thread-safe).
// A failure to open or write loses those lines; the sink tries again on the
// next line.
class RotatingLogFileSink {
 public:
  RotatingLogFileSink(LogFileSinkOptions options, const core::Clock& clock);
  ~RotatingLogFileSink();
  RotatingLogFileSink(const RotatingLogFileSink&) = delete;
  RotatingLogFileSink& operator=(const RotatingLogFileSink&) = delete;

  void write_line(std::string_view line);
  void flush();

  std::filesystem::path active_path() const;

 private:
  void write_pending();
  bool open_active();
  void rotate();
  void prune_rotated();

  LogFileSinkOptions options_;
  const core::Clock& clock_;
  std::ofstream file_;
  bool open_ = false;
  std::uint64_t size_on_disk_ = 0;
  std::string pending_;
  std::int64_t last_rotation_ms_ = 0;
};

}  // namespace velquist_lib::runtime_logging
