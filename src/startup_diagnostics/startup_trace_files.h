#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/result.h"

// The start-up trace files: "startup-<20-digit epoch ms>-<10-digit pid>.jsonl"
// under the local data root's logs\startup folder, at most 32 kept.
namespace velquist_lib::startup_diagnostics {

inline constexpr std::size_t startup_trace_kept_files = 32;
inline constexpr std::uint64_t startup_trace_max_bytes = 65536;
inline constexpr std::size_t startup_trace_file_name_length = 45;

// The epoch milliseconds (negative counts as 0) padded to 20 digits, "-", the
// process id padded to 10 digits.
std::string startup_trace_id(std::int64_t epoch_ms, std::uint32_t process_id);

// "startup-" + id + ".jsonl".
std::string startup_trace_file_name(std::string_view startup_id);

// Exactly "startup-", 20 digits, "-", 10 digits, ".jsonl".
bool is_startup_trace_file_name(std::string_view name);

// local data root\logs\startup
std::filesystem::path startup_trace_dir_for(const std::filesystem::path& local_data_root);

// Keeps the newest 32 conforming trace files of the folder (directories and
// links are never counted), never removing `own_file`. Fails with "read
// startup trace directory: {error}" or, at the first removal that fails for
// another reason than a missing file, "remove expired startup trace {path}:
// {error}".
core::Status prune_startup_trace_files(const std::filesystem::path& dir,
                                       const std::filesystem::path& own_file);

}  // namespace velquist_lib::startup_diagnostics
