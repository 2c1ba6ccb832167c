#include "src/client_kv_store/store_files.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <utility>

#include "src/platform/files.h"

namespace velquist_lib::client_kv_store {

namespace {

struct RegisteredStore {
  std::string_view file_name;
  std::string_view label;
};

constexpr std::array<RegisteredStore, 5> registered_stores = {{
    {local_store_file, "local"},
    {settings_store_file, "settings"},
    {instances_store_file, "instances"},
    {credentials_store_file, "credentials"},
    {capability_instances_store_file, "capability_instances"},
}};

// Created with the program, never destroyed; index as in registered_stores.
// Process-wide because each file is one file on disk that every writer in the
// process (the commands, the start-up visibility commit) must lock alike.
std::array<StoreFileLock, registered_stores.size()>& store_locks() {
  static auto* locks = new std::array<StoreFileLock, registered_stores.size()>();
  return *locks;
}

std::ptrdiff_t registered_index(std::string_view file_name) {
  for (std::size_t i = 0; i < registered_stores.size(); ++i) {
    if (registered_stores[i].file_name == file_name) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::string unregistered_text(std::string_view file_name) {
  return fmt::format("unregistered client KV store file: {}", file_name);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a stray byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
  }
}

// Length of the white-space character at the front, 0 when there is none.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t length = sequence_length(static_cast<unsigned char>(text.front()));
  if (length == 0 || length > text.size()) return 0;
  return is_white_space(decode_at(text, 0, length)) ? length : 0;
}

// Length of the white-space character at the end, 0 when there is none.
std::size_t trailing_space(std::string_view text) {
  std::size_t start = text.size();
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) != 0x80) {
      start = text.size() - back;
      break;
    }
  }
  if (start == text.size()) return 0;
  std::size_t length = sequence_length(static_cast<unsigned char>(text[start]));
  if (length != text.size() - start) return 0;
  return is_white_space(decode_at(text, start, length)) ? length : 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t length = leading_space(text)) text.remove_prefix(length);
  while (std::size_t length = trailing_space(text)) text.remove_suffix(length);
  return text;
}

}  // namespace

ConfigDirResolver fixed_config_dir(std::filesystem::path folder) {
  return [folder = std::move(folder)]() -> core::Result<std::filesystem::path> { return folder; };
}

bool is_registered_store_file(std::string_view file_name) {
  return registered_index(file_name) >= 0;
}

std::string_view client_kv_store_label(std::string_view file_name) {
  std::ptrdiff_t index = registered_index(file_name);
  return index < 0 ? std::string_view("unregistered")
                   : registered_stores[static_cast<std::size_t>(index)].label;
}

core::Result<std::filesystem::path> validate_store_file_name(const ConfigDirResolver& config_dir,
                                                             std::string_view file_name) {
  std::filesystem::path folder = TRY(config_dir());
  std::string_view trimmed = trim_white_space(file_name);
  if (trimmed.empty()) return core::fail("store file name cannot be empty");
  if (trimmed.size() != file_name.size()) {
    return core::fail(
        fmt::format("store file name contains surrounding whitespace: {}", file_name));
  }
  if (file_name == "." || file_name == "..") {
    return core::fail(fmt::format("store file name must be a file name: {}", file_name));
  }
  if (file_name.find_first_of("/\\") != std::string_view::npos ||
      file_name.find(':') != std::string_view::npos) {
    return core::fail(
        fmt::format("store file name must not contain path separators: {}", file_name));
  }
  if (!file_name.ends_with(".json")) {
    return core::fail(fmt::format("store file name must end with .json: {}", file_name));
  }
  return folder / std::filesystem::path(std::u8string(file_name.begin(), file_name.end()));
}

core::Result<std::filesystem::path> store_file_path(const ConfigDirResolver& config_dir,
                                                    std::string_view file_name) {
  if (!is_registered_store_file(file_name)) return core::fail(unregistered_text(file_name));
  std::filesystem::path path = TRY(validate_store_file_name(config_dir, file_name));
  if (auto created = platform::create_folder_all(path.parent_path()); !created) {
    return core::fail(std::string(create_config_dir_failure_text) + created.error().text());
  }
  return path;
}

core::Result<StoreFileLock*> store_file_lock(std::string_view file_name) {
  std::ptrdiff_t index = registered_index(file_name);
  if (index < 0) return core::fail(unregistered_text(file_name));
  return &store_locks()[static_cast<std::size_t>(index)];
}

StoreFileLock::Guard lock_store_file(StoreFileLock& lock) {
  StoreFileLock::Guard guard = lock.lock();
  if (guard.poisoned()) guard.clear_poison();
  return guard;
}

core::Result<StoreDocument> read_store_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (platform::is_not_found(bytes.error())) return StoreDocument{};
    return core::fail(
        fmt::format("read store {}: {}", platform::path_text(path), bytes.error().text()));
  }
  auto document = parse_store_text(*bytes);
  if (!document) {
    return core::fail(fmt::format("parse store {} without changing the original file: {}",
                                  platform::path_text(path), document.error()));
  }
  return document;
}

}  // namespace velquist_lib::client_kv_store
