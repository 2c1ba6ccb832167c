// The current user's and the machine's registry as one JSON store file each
// under the stand-in root, read and rewritten under an exclusive file lock for every call, so the
// program and its companion (and a second instance) see one registry.
#include "src/platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "src/core/hex.h"
#include "src/platform/atomic_file.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/port_faults.h"
#include "src/platform/standin/registry_hooks.h"
#include "src/platform/standin/standin_root.h"

namespace platform {

namespace {

using nlohmann::json;

using standin::win32_fail;

using standin::current_fault;

std::string folded_name(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "A\\B\\" and "a\\b" are one key.
std::string normal_path(std::string_view path) {
  std::string out;
  bool separator = true;
  for (char c : path) {
    if (c == '\\') {
      if (!separator) out.push_back('\\');
      separator = true;
    } else {
      out.push_back(c);
      separator = false;
    }
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string join_key_path(const std::string& parent, const std::string& child) {
  if (parent.empty()) return child;
  if (child.empty()) return parent;
  return parent + "\\" + child;
}

enum class Hive { current_user, local_machine };

struct KeyRecord {
  std::string path;  // its own case
  std::uint32_t access = 0;
  Hive hive = Hive::current_user;
};

std::mutex handles_mutex;
// Guarded by handles_mutex.
std::map<std::uintptr_t, KeyRecord> open_keys;
std::uintptr_t next_key = 0x0000'1000;
standin::RegistryReadHook read_hook;

// The whole store, locked for one call.
class RegistryStore {
 public:
  explicit RegistryStore(Hive hive) {
    const auto folder = standin::standin_root() / "registry";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string name = hive == Hive::local_machine ? "local-machine" : "current-user";
    file_ = folder / (name + ".json");
    lock_fd_ = ::open((folder / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ >= 0) {
      while (::flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    std::ifstream in(file_, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      data_ = json::parse(text.str(), nullptr, false);
    }
    if (!data_.is_object() || !data_.contains("keys") || !data_["keys"].is_object())
      data_ = {{"keys", json::object()}};
  }
  ~RegistryStore() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  bool ok() const { return lock_fd_ >= 0; }
  // The root key always exists.
  bool has_key(const std::string& path) const {
    return path.empty() || data_["keys"].contains(folded_name(path));
  }
  json& key(const std::string& path) {
    json& keys = data_["keys"];
    const std::string id = folded_name(path);
    if (!keys.contains(id)) keys[id] = {{"path", path}, {"values", json::object()}};
    return keys[id];
  }
  bool has_sub_keys(const std::string& path) const {
    const std::string prefix = folded_name(path) + "\\";
    for (const auto& [id, record] : data_["keys"].items()) {
      if (id.starts_with(prefix)) return true;
    }
    return false;
  }
  void erase_key(const std::string& path) { data_["keys"].erase(folded_name(path)); }

  core::Status save() {
    const std::string text = data_.dump(1);
    auto written = write_file_atomically(file_, text);
    if (!written) return core::fail("the registry store could not be written");
    return {};
  }

 private:
  std::filesystem::path file_;
  int lock_fd_ = -1;
  json data_;
};

// The key behind a handle and what it may do.
Win32Result<KeyRecord> key_of(Hkey key) {
  if (key == hkey_current_user) return KeyRecord{"", key_access::all_access, Hive::current_user};
  if (key == hkey_local_machine) return KeyRecord{"", key_access::all_access, Hive::local_machine};
  std::lock_guard lock(handles_mutex);
  auto found = open_keys.find(key.value);
  if (found == open_keys.end()) return win32_fail(error_code::invalid_handle);
  return found->second;
}

Hkey add_key(std::string path, std::uint32_t access, Hive hive) {
  std::lock_guard lock(handles_mutex);
  const Hkey key{next_key};
  next_key += 4;
  open_keys[key.value] = KeyRecord{std::move(path), access, hive};
  return key;
}

}  // namespace

Win32Result<CreatedKey> reg_create_key_ex(Hkey parent, const std::string& sub_key,
                                          std::uint32_t access) {
  if (auto fault = current_fault("RegCreateKeyExW")) return win32_fail(fault->code);
  const KeyRecord base = TRY(key_of(parent));
  const std::string path = join_key_path(base.path, normal_path(sub_key));
  RegistryStore store(base.hive);
  if (!store.ok()) return win32_fail(error_code::access_denied);
  if (!store.has_key(base.path)) return win32_fail(error_code::key_deleted);
  if (store.has_key(path)) return CreatedKey{add_key(path, access, base.hive), false};
  // Every missing key on the way is made too.
  std::string partial;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '\\') {
      partial = path.substr(0, at);
      if (!partial.empty() && !store.has_key(partial)) (void)store.key(partial);
    }
  }
  if (!store.save()) return win32_fail(error_code::access_denied);
  return CreatedKey{add_key(path, access, base.hive), true};
}

Win32Result<Hkey> reg_open_key_ex(Hkey parent, const std::string& sub_key, std::uint32_t access) {
  if (auto fault = current_fault("RegOpenKeyExW")) return win32_fail(fault->code);
  const KeyRecord base = TRY(key_of(parent));
  const std::string path = join_key_path(base.path, normal_path(sub_key));
  RegistryStore store(base.hive);
  if (!store.ok()) return win32_fail(error_code::access_denied);
  if (!store.has_key(path)) return win32_fail(error_code::file_not_found);
  return add_key(path, access, base.hive);
}

Win32Result<RegistryValue> reg_query_value_ex(Hkey key, const std::string& value_name) {
  if (auto fault = current_fault("RegQueryValueExW")) return win32_fail(fault->code);
  const KeyRecord record = TRY(key_of(key));
  if ((record.access & key_access::query_value) == 0) return win32_fail(error_code::access_denied);
  RegistryValue value;
  {
    RegistryStore store(record.hive);
    if (!store.ok()) return win32_fail(error_code::access_denied);
    if (!store.has_key(record.path)) return win32_fail(error_code::key_deleted);
    const json& values = store.key(record.path)["values"];
    const auto found = values.find(folded_name(value_name));
    if (found == values.end()) return win32_fail(error_code::file_not_found);
    value.type = found->value("type", reg_type::none);
    auto bytes = core::hex_decode(found->value("data", std::string()));
    if (bytes) value.data.assign(bytes->begin(), bytes->end());
  }
  standin::RegistryReadHook hook;
  {
    std::lock_guard lock(handles_mutex);
    hook = read_hook;
  }
  if (hook) hook(record.path, value_name);
  return value;
}

Win32Result<void> reg_set_value_ex(Hkey key, const std::string& value_name,
                                   const RegistryValue& value) {
  if (auto fault = current_fault("RegSetValueExW")) return win32_fail(fault->code);
  const KeyRecord record = TRY(key_of(key));
  if ((record.access & key_access::set_value) == 0) return win32_fail(error_code::access_denied);
  RegistryStore store(record.hive);
  if (!store.ok()) return win32_fail(error_code::access_denied);
  if (!store.has_key(record.path)) return win32_fail(error_code::key_deleted);
  store.key(record.path)["values"][folded_name(value_name)] = {
      {"name", value_name}, {"type", value.type}, {"data", core::hex_encode(value.data)}};
  if (!store.save()) return win32_fail(error_code::access_denied);
  return {};
}

Win32Result<void> reg_delete_value(Hkey key, const std::string& value_name) {
  if (auto fault = current_fault("RegDeleteValueW")) return win32_fail(fault->code);
  const KeyRecord record = TRY(key_of(key));
  if ((record.access & key_access::set_value) == 0) return win32_fail(error_code::access_denied);
  RegistryStore store(record.hive);
  if (!store.ok()) return win32_fail(error_code::access_denied);
  if (!store.has_key(record.path)) return win32_fail(error_code::key_deleted);
  json& values = store.key(record.path)["values"];
  if (values.erase(folded_name(value_name)) == 0) return win32_fail(error_code::file_not_found);
  if (!store.save()) return win32_fail(error_code::access_denied);
  return {};
}

Win32Result<void> reg_delete_key(Hkey parent, const std::string& sub_key) {
  if (auto fault = current_fault("RegDeleteKeyW")) return win32_fail(fault->code);
  const KeyRecord base = TRY(key_of(parent));
  const std::string path = join_key_path(base.path, normal_path(sub_key));
  if (path.empty()) return win32_fail(error_code::access_denied);
  RegistryStore store(base.hive);
  if (!store.ok()) return win32_fail(error_code::access_denied);
  if (!store.has_key(path)) return win32_fail(error_code::file_not_found);
  if (store.has_sub_keys(path)) return win32_fail(error_code::access_denied);
  store.erase_key(path);
  if (!store.save()) return win32_fail(error_code::access_denied);
  return {};
}

Win32Result<void> reg_close_key(Hkey key) {
  if (key == hkey_current_user || key == hkey_local_machine) return {};
  std::lock_guard lock(handles_mutex);
  if (open_keys.erase(key.value) == 0) return win32_fail(error_code::invalid_handle);
  return {};
}

namespace standin {

void set_registry_read_hook(RegistryReadHook hook) {
  std::lock_guard lock(handles_mutex);
  read_hook = std::move(hook);
}

}  // namespace standin

}  // namespace platform
