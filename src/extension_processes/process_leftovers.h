#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "src/platform/child_process.h"

// The identity of each running extension process (its id and start time) as
// an empty file named after it under the local data folder, kept while its
// handle lives, so that the start after a killed run ends what that run
// left: by recorded identity, never by a process's name. Blocking file work.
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

// <local data>/extension-process-records/<pid>-<start time>; none where the
// child has no identity to keep (the system ends its tree with the program)
// or the file cannot be made.
std::unique_ptr<ProcessRecord> record_extension_process(const std::filesystem::path& local_data_dir,
                                                        const platform::ChildProcess& child);

// Ends the tree of every record found and removes the records. At start,
// before any extension process of this run starts.
void end_extension_processes_left_by_last_run(const std::filesystem::path& local_data_dir);

}  // namespace velquist_lib::extension_processes
