#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/process_memory.h"

// The one webview user-data folder of every catalogue window, the key under
// which two spellings of a folder compare equal, and the owned record of one
// process-table entry, as the webview process scan uses them.
namespace velquist_lib::application_window_runtime {

// The storage layout's webview folder with "shared" appended; not created here.
core::Result<std::filesystem::path> resolve_shared_webview_data_directory();

// Trimmed of blanks and quotes, '/' as '\', no trailing '\', lower case.
std::string normalize_path_for_comparison(std::string_view path);

struct SystemProcessRecord {
  std::string name;
  std::vector<std::string> command_line;
  std::optional<std::uint32_t> parent_pid;
  std::uint64_t start_time = 0;  // seconds, as the process table reports it
  std::uint32_t pid = 0;
};

// The next entry of the table as an owned record; none at the end.
std::optional<SystemProcessRecord> collect_process_record(
    std::vector<platform::ProcessTableRecord>::const_iterator& next,
    std::vector<platform::ProcessTableRecord>::const_iterator end);

}  // namespace velquist_lib::application_window_runtime
