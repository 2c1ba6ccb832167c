#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "src/platform/child_process.h"

// The identity of each running extension process (its id, start time, the
// boot and its tree's mark) as an empty file named after it under the local
// data folder, kept while its handle lives, so that the start after a killed
// run ends what that run left: only processes that carry the tree's mark,
// never by a process's id or name alone. Blocking file work.
namespace velquist_lib::extension_processes {

inline constexpr std::string_view process_records_folder_name = "extension-process-records";

// Removes its file when it goes.
class ProcessRecord {
 public:
  explicit ProcessRecord(std::filesystem::path path) : path_(std::move(path)) {}
  ~ProcessRecord();
  ProcessRecord(const ProcessRecord&) = delete;
  ProcessRecord& operator=(const ProcessRecord&) = delete;

 private:
  std::filesystem::path path_;
};

// Digits of the boot id and of the tree mark in a record's name.
inline constexpr std::size_t tree_id_digits = 32;

// The identity a record's name holds; none for a name of any other form.
std::optional<platform::ProcessIdentity> identity_of(std::string_view name);

// <local data>/extension-process-records/<pid>-<start time>-<boot>-<mark>; none where the
// child has no identity to keep (the system ends its tree with the program)
// or the file cannot be made.
std::unique_ptr<ProcessRecord> record_extension_process(const std::filesystem::path& local_data_dir,
                                                        const platform::ChildProcess& child);

// Ends what every record found names and removes the records. At the start
// of the primary, before any extension process of this run starts.
void end_extension_processes_left_by_last_run(const std::filesystem::path& local_data_dir);

}  // namespace velquist_lib::extension_processes
