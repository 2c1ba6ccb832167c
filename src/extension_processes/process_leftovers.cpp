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
  return std::to_string(identity.pid) + "-" + std::to_string(identity.start_time) + "-" +
         identity.boot_id + "-" + identity.tree_mark;
}

bool is_lower_hex(std::string_view text, std::size_t digits) {
  return text.size() == digits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::optional<platform::ProcessIdentity> identity_of(std::string_view name) {
  // <pid>-<start time>-<boot id>-<tree mark>, the last two of 32 digits each.
  std::string_view parts[4];
  std::string_view rest = name;
  for (std::size_t at = 0; at < 3; ++at) {
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parts[at] = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
  }
  parts[3] = rest;
  platform::ProcessIdentity identity;
  const auto read = [](std::string_view text, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  if (!read(parts[0], identity.pid) || !read(parts[1], identity.start_time) ||
      !is_lower_hex(parts[2], tree_id_digits) || !is_lower_hex(parts[3], tree_id_digits))
    return std::nullopt;
  identity.boot_id = std::string(parts[2]);
  identity.tree_mark = std::string(parts[3]);
  return identity;
}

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
    // A name of any other form (an earlier version's, a stray file) ends nothing.
    if (const auto identity = identity_of(entry.path().filename().string()))
      platform::end_leftover_process_tree(*identity);
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace velquist_lib::extension_processes
