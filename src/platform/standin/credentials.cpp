// The credential store as one JSON file under the stand-in root, read and
// rewritten under an exclusive file lock for every call, created readable by
// the user only, so the program and its companion see one store.
#include "src/platform/credentials.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "src/core/base64.h"
#include "src/core/utf.h"
#include "src/platform/atomic_file.h"
#include "src/platform/files.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/port_faults.h"
#include "src/platform/standin/standin_root.h"

namespace platform {

namespace {

using nlohmann::json;

using standin::win32_fail;

using standin::current_fault;

std::u16string folded_target(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& unit : out) {
    if (unit < 0x80) unit = static_cast<char16_t>(std::tolower(static_cast<unsigned char>(unit)));
  }
  return out;
}

class CredentialStore {
 public:
  CredentialStore() {
    folder_ = standin::credential_store_folder(standin::standin_root());
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    ::chmod(folder_.c_str(), 0700);
    file_ = folder_ / "current-user.json";
    lock_fd_ = ::open((folder_ / "current-user.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ >= 0) {
      while (::flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    if (auto text = read_file(file_)) data_ = json::parse(*text, nullptr, false);
    if (!data_.is_object() || !data_.contains("credentials") || !data_["credentials"].is_array()) {
      data_ = {{"credentials", json::array()}};
    }
  }
  ~CredentialStore() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  bool ok() const { return lock_fd_ >= 0; }
  json& entries() { return data_["credentials"]; }

  bool save() {
    if (!write_file_atomically(file_, data_.dump(1))) return false;
    return static_cast<bool>(restrict_to_user(file_));
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  int lock_fd_ = -1;
  json data_;
};

std::u16string target_of(const json& entry) {
  return core::utf8_to_utf16(entry.value("target", std::string()));
}

Credential credential_of(const json& entry) {
  Credential credential;
  credential.type = entry.value("type", credential_type::generic);
  credential.target_name = target_of(entry);
  credential.user_name = core::utf8_to_utf16(entry.value("user", std::string()));
  if (auto bytes = core::base64_decode(entry.value("blob", std::string()))) {
    credential.blob.assign(bytes->begin(), bytes->end());
  }
  credential.persist = entry.value("persist", credential_persist::local_machine);
  credential.comment = entry.value("comment", std::string());
  return credential;
}

bool filter_matches(std::u16string_view filter, std::u16string_view target) {
  if (filter.empty()) return true;
  if (filter.back() == u'*') {
    const std::u16string prefix = folded_target(filter.substr(0, filter.size() - 1));
    return folded_target(target).starts_with(prefix);
  }
  return folded_target(filter) == folded_target(target);
}

}  // namespace

Win32Result<CredentialList> cred_enumerate(const std::u16string& filter) {
  if (auto fault = current_fault("CredEnumerateW")) {
    if (fault->mode == standin::FaultMode::null_object) return CredentialList();
    return win32_fail(fault->code);
  }
  CredentialStore store;
  if (!store.ok()) return win32_fail(error_code::access_denied);
  std::vector<std::optional<Credential>> found;
  for (const json& entry : store.entries()) {
    if (filter_matches(filter, target_of(entry))) found.emplace_back(credential_of(entry));
  }
  if (found.empty()) return win32_fail(error_code::not_found);
  return CredentialList(std::move(found));
}

Win32Result<Credential> cred_read(const std::u16string& target_name, std::uint32_t type) {
  if (auto fault = current_fault("CredReadW")) return win32_fail(fault->code);
  CredentialStore store;
  if (!store.ok()) return win32_fail(error_code::access_denied);
  const std::u16string key = folded_target(target_name);
  for (const json& entry : store.entries()) {
    if (entry.value("type", 0u) == type && folded_target(target_of(entry)) == key)
      return credential_of(entry);
  }
  return win32_fail(error_code::not_found);
}

Win32Result<void> cred_write(const Credential& credential) {
  if (auto fault = current_fault("CredWriteW")) return win32_fail(fault->code);
  if (!credential.target_name || credential.target_name->empty())
    return win32_fail(error_code::invalid_parameter);
  CredentialStore store;
  if (!store.ok()) return win32_fail(error_code::access_denied);
  json& entries = store.entries();
  const std::u16string key = folded_target(*credential.target_name);
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->value("type", 0u) == credential.type && folded_target(target_of(*it)) == key) {
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  entries.push_back({{"type", credential.type},
                     {"target", core::utf16_to_utf8_lossy(*credential.target_name)},
                     {"user", core::utf16_to_utf8_lossy(credential.user_name)},
                     {"blob", core::base64_encode(credential.blob)},
                     {"persist", credential.persist},
                     {"comment", credential.comment}});
  if (!store.save()) return win32_fail(error_code::access_denied);
  return {};
}

Win32Result<void> cred_delete(const std::u16string& target_name, std::uint32_t type) {
  if (auto fault = current_fault("CredDeleteW")) return win32_fail(fault->code);
  CredentialStore store;
  if (!store.ok()) return win32_fail(error_code::access_denied);
  json& entries = store.entries();
  const std::u16string key = folded_target(target_name);
  bool removed = false;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->value("type", 0u) == type && folded_target(target_of(*it)) == key) {
      it = entries.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  if (!removed) return win32_fail(error_code::not_found);
  if (!store.save()) return win32_fail(error_code::access_denied);
  return {};
}

}  // namespace platform
