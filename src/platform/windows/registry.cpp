#include "src/platform/registry.h"

#include <windows.h>

#include "src/core/utf.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

std::unexpected<Win32Error> fail(LSTATUS status) {
  return std::unexpected(Win32Error{static_cast<std::uint32_t>(status)});
}

// Windows' predefined key is the value sign-extended; ours is the 32-bit form.
HKEY native_key(Hkey key) {
  if (key == hkey_current_user) return HKEY_CURRENT_USER;
  if (key == hkey_local_machine) return HKEY_LOCAL_MACHINE;
  return reinterpret_cast<HKEY>(key.value);
}

using windows::to_wide;

}  // namespace

Win32Result<CreatedKey> reg_create_key_ex(Hkey parent, const std::string& sub_key,
                                          std::uint32_t access) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (LSTATUS status =
          RegCreateKeyExW(native_key(parent), to_wide(sub_key).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, access, nullptr, &key, &disposition);
      status != ERROR_SUCCESS) {
    return fail(status);
  }
  return CreatedKey{Hkey{reinterpret_cast<std::uintptr_t>(key)},
                    disposition == REG_CREATED_NEW_KEY};
}

Win32Result<Hkey> reg_open_key_ex(Hkey parent, const std::string& sub_key, std::uint32_t access) {
  HKEY key = nullptr;
  if (LSTATUS status = RegOpenKeyExW(native_key(parent), to_wide(sub_key).c_str(), 0, access, &key);
      status != ERROR_SUCCESS) {
    return fail(status);
  }
  return Hkey{reinterpret_cast<std::uintptr_t>(key)};
}

Win32Result<RegistryValue> reg_query_value_ex(Hkey key, const std::string& value_name) {
  const std::wstring name = to_wide(value_name);
  // The value may grow between the size query and the read: ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (LSTATUS status =
            RegQueryValueExW(native_key(key), name.c_str(), nullptr, &type, nullptr, &size);
        status != ERROR_SUCCESS) {
      return fail(status);
    }
    RegistryValue value;
    value.type = type;
    value.data.resize(size);
    LSTATUS status =
        RegQueryValueExW(native_key(key), name.c_str(), nullptr, &type, value.data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return fail(status);
    value.type = type;
    value.data.resize(size);
    return value;
  }
  return fail(ERROR_MORE_DATA);
}

Win32Result<void> reg_set_value_ex(Hkey key, const std::string& value_name,
                                   const RegistryValue& value) {
  if (LSTATUS status = RegSetValueExW(native_key(key), to_wide(value_name).c_str(), 0, value.type,
                                      value.data.data(), static_cast<DWORD>(value.data.size()));
      status != ERROR_SUCCESS) {
    return fail(status);
  }
  return {};
}

Win32Result<void> reg_delete_value(Hkey key, const std::string& value_name) {
  if (LSTATUS status = RegDeleteValueW(native_key(key), to_wide(value_name).c_str());
      status != ERROR_SUCCESS) {
    return fail(status);
  }
  return {};
}

Win32Result<void> reg_delete_key(Hkey parent, const std::string& sub_key) {
  if (LSTATUS status = RegDeleteKeyW(native_key(parent), to_wide(sub_key).c_str());
      status != ERROR_SUCCESS) {
    return fail(status);
  }
  return {};
}

Win32Result<void> reg_close_key(Hkey key) {
  if (key == hkey_current_user || key == hkey_local_machine) return {};
  if (LSTATUS status = RegCloseKey(native_key(key)); status != ERROR_SUCCESS) return fail(status);
  return {};
}

}  // namespace platform
