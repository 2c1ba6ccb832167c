#include "src/extension_processes/process_leftovers.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace velquist_lib::extension_processes {

namespace {

std::filesystem::path records_folder(const std::filesystem::path& local_data_dir) {
  return local_data_dir / process_records_folder_name;
}

std::string record_name(const platform::ProcessIdentity& identity) {
  return std::to_string(identity.pid) + "-" + std::to_string(identity.start_time);
}

std::optional<platform::ProcessIdentity> identity_of(std::string_view name) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  platform::ProcessIdentity identity;
  const auto read = [](std::string_view text, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  if (!read(name.substr(0, dash), identity.pid) ||
      !read(name.substr(dash + 1), identity.start_time))
    return std::nullopt;
  return identity;
}

}  // namespace

ProcessRecord::~ProcessRecord() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::unique_ptr<ProcessRecord> record_extension_process(const std::filesystem::path& local_data_dir,
                                                        const platform::ChildProcess& child) {
  const auto identity = child.identity();
  if (!identity) return nullptr;
  const auto folder = records_folder(local_data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return nullptr;
  const auto path = folder / record_name(*identity);
  std::ofstream file(path);
  if (!file) return nullptr;
  return std::make_unique<ProcessRecord>(path);
}

void end_extension_processes_left_by_last_run(const std::filesystem::path& local_data_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator records(records_folder(local_data_dir), ec);
  if (ec) return;
  for (const auto& entry : records) {
    if (const auto identity = identity_of(entry.path().filename().string()))
      platform::end_leftover_process_tree(*identity);
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace velquist_lib::extension_processes
