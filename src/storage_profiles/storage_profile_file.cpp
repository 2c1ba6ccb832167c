#include "src/storage_profiles/storage_profile_file.h"

#include <atomic>
#include <cstdint>

#include "src/core/utf.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"

namespace velquist_lib::storage_profiles {

namespace {

std::atomic<std::uint64_t> temp_name_counter{0};

// Names are bytes on POSIX and UTF-16 on Windows; either must be valid Unicode.
[[maybe_unused]] std::optional<std::string> utf8_of(const std::string& native) {
  if (!core::is_valid_utf8(native)) return std::nullopt;
  return native;
}

[[maybe_unused]] std::optional<std::string> utf8_of(const std::wstring& native) {
  const std::u16string units(native.begin(), native.end());
  std::string text = core::utf16_to_utf8_lossy(units);
  // A lossy conversion only round-trips when no unpaired surrogate was replaced.
  if (core::utf8_to_utf16(text) != units) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> utf8_entry_name(const std::filesystem::path& name) {
  return utf8_of(name.native());
}

bool is_storage_profile_temp_name(std::string_view name) {
  return name.size() > 3 && name.starts_with('.') && name.ends_with(".tmp");
}

core::Result<std::filesystem::path> storage_profile_temp_path(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty())
    return core::fail("storage profile path has no parent: " + platform::path_text(target));
  const auto file_name = utf8_entry_name(target.filename());
  if (!file_name || file_name->empty()) {
    return core::fail("storage profile path has no UTF-8 file name: " +
                      platform::path_text(target));
  }
  const std::uint64_t counter = temp_name_counter.fetch_add(1, std::memory_order_relaxed);
  const std::string name = "." + *file_name + "." + std::to_string(platform::current_process_id()) +
                           "." + std::to_string(counter) + ".tmp";
  return parent / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string storage_profile_file_text(const core::Json& record) {
  // One member per line; nested values are not part of these records.
  std::string text = "{\n";
  bool first = true;
  for (const auto& [key, value] : record.items()) {
    if (!first) text += ",\n";
    first = false;
    text += "  " + core::write_json(core::Json(key)) + ": " + core::write_json(value);
  }
  text += "\n}";
  return text;
}

bool storage_profile_file_exists(const std::filesystem::path& path) {
  return platform::file_metadata(path).has_value();
}

core::Status write_storage_profile_file(const std::filesystem::path& target,
                                        const core::Json& record, std::string_view description,
                                        const StorageProfileWriteFault& fault) {
  const std::string what(description);
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty())
    return core::fail(what + " path has no parent: " + platform::path_text(target));
  if (auto created = platform::create_folder_all(parent); !created) {
    return core::fail("create " + what + " directory " + platform::path_text(parent) + ": " +
                      created.error().text());
  }
  const std::string text = storage_profile_file_text(record);
  const std::filesystem::path temporary = TRY(storage_profile_temp_path(target));
  platform::AtomicWriteOptions options;
  options.temporary_path = temporary;
  options.inject_failure = fault;
  auto written = platform::write_file_atomically(target, text, options);
  if (written) return {};
  const platform::AtomicWriteError& failure = written.error();
  const std::string temp_text = platform::path_text(temporary);
  switch (failure.step) {
    case platform::AtomicWriteStep::create_temporary:
      return core::fail("create temporary " + what + " " + temp_text + ": " + failure.error.text());
    case platform::AtomicWriteStep::write:
      return core::fail("write temporary " + what + " " + temp_text + ": " + failure.error.text());
    case platform::AtomicWriteStep::flush:
      return core::fail("flush temporary " + what + " " + temp_text + ": " + failure.error.text());
    case platform::AtomicWriteStep::replace:
    case platform::AtomicWriteStep::sync_folder:
      // A failed folder sync may undo the rename on power loss: still a failed replace.
      break;
  }
  return core::fail("replace storage profile file " + platform::path_text(target) + " with " +
                    temp_text + ": " + failure.error.text());
}

}  // namespace velquist_lib::storage_profiles
