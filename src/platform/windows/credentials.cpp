#include "src/platform/credentials.h"

#include <windows.h>
#include <wincred.h>

#include <cwchar>

#include "src/core/utf.h"
#include "src/platform/windows/last_error.h"

namespace platform {

namespace {

using windows::last_error;

const wchar_t* wide_chars(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The target's units up to its terminator; none when it has none within the system's limit.
std::optional<std::u16string> bounded_target(const wchar_t* target) {
  if (target == nullptr) return std::nullopt;
  const std::size_t length = ::wcsnlen(target, max_credential_target_units);
  if (length == max_credential_target_units) return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(target), length);
}

}  // namespace

Win32Result<CredentialList> cred_enumerate(const std::u16string& filter) {
  DWORD count = 0;
  PCREDENTIALW* array = nullptr;
  if (!::CredEnumerateW(filter.empty() ? nullptr : wide_chars(filter), 0, &count, &array))
    return last_error();
  if (array == nullptr) return CredentialList();
  std::vector<std::optional<Credential>> found;
  found.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    const CREDENTIALW* entry = array[i];
    if (entry == nullptr) {
      found.emplace_back();
      continue;
    }
    Credential credential;
    credential.type = entry->Type;
    credential.target_name = bounded_target(entry->TargetName);
    if (entry->UserName != nullptr) {
      credential.user_name = reinterpret_cast<const char16_t*>(entry->UserName);
    }
    if (entry->CredentialBlob != nullptr) {
      credential.blob.assign(reinterpret_cast<const char*>(entry->CredentialBlob),
                             entry->CredentialBlobSize);
    }
    credential.persist = entry->Persist;
    found.emplace_back(std::move(credential));
  }
  ::CredFree(array);
  return CredentialList(std::move(found));
}

Win32Result<Credential> cred_read(const std::u16string& target_name, std::uint32_t type) {
  PCREDENTIALW entry = nullptr;
  if (!::CredReadW(wide_chars(target_name), type, 0, &entry)) return last_error();
  Credential credential;
  credential.type = entry->Type;
  credential.target_name = bounded_target(entry->TargetName);
  if (entry->UserName != nullptr)
    credential.user_name = reinterpret_cast<const char16_t*>(entry->UserName);
  if (entry->Comment != nullptr) {
    credential.comment =
        core::utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(entry->Comment));
  }
  if (entry->CredentialBlob != nullptr) {
    credential.blob.assign(reinterpret_cast<const char*>(entry->CredentialBlob),
                           entry->CredentialBlobSize);
    ::SecureZeroMemory(entry->CredentialBlob, entry->CredentialBlobSize);
  }
  credential.persist = entry->Persist;
  ::CredFree(entry);
  return credential;
}

Win32Result<void> cred_write(const Credential& credential) {
  if (!credential.target_name) return std::unexpected(Win32Error{error_code::invalid_parameter});
  std::u16string target = *credential.target_name;
  std::u16string user = credential.user_name;
  std::u16string comment = core::utf8_to_utf16(credential.comment);
  std::u16string alias;
  CREDENTIALW record{};
  record.Type = credential.type;
  record.TargetName = const_cast<wchar_t*>(wide_chars(target));
  record.UserName = user.empty() ? nullptr : const_cast<wchar_t*>(wide_chars(user));
  record.Comment = comment.empty() ? nullptr : const_cast<wchar_t*>(wide_chars(comment));
  record.TargetAlias =
      credential.empty_target_alias ? const_cast<wchar_t*>(wide_chars(alias)) : nullptr;
  record.CredentialBlobSize = static_cast<DWORD>(credential.blob.size());
  record.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(credential.blob.data()));
  record.Persist = credential.persist;
  if (!::CredWriteW(&record, 0)) return last_error();
  return {};
}

Win32Result<void> cred_delete(const std::u16string& target_name, std::uint32_t type) {
  if (!::CredDeleteW(wide_chars(target_name), type, 0)) return last_error();
  return {};
}

}  // namespace platform
