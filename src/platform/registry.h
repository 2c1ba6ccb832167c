#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// The current user's registry (HKEY_CURRENT_USER) and the machine's
// (HKEY_LOCAL_MACHINE): keys and typed values as the Reg*W calls see them.
// Key and value names are case-insensitive and keep the case they were made
// with; "" is a key's default value. Windows: advapi32; the stand-in: one
// store file per root under the stand-in root, shared by every process of
// the user, changed under a file lock.
namespace platform {

struct Hkey {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
  auto operator<=>(const Hkey&) const = default;
};

inline constexpr Hkey hkey_current_user{0x80000001u};
inline constexpr Hkey hkey_local_machine{0x80000002u};

namespace reg_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
}  // namespace reg_type

// "REG_SZ", "REG_BINARY", ...; "REG_<number>" for others.
std::string reg_type_name(std::uint32_t type);

namespace key_access {
inline constexpr std::uint32_t query_value = 0x0001;
inline constexpr std::uint32_t set_value = 0x0002;
inline constexpr std::uint32_t create_sub_key = 0x0004;
inline constexpr std::uint32_t enumerate_sub_keys = 0x0008;
inline constexpr std::uint32_t read = 0x20019;
inline constexpr std::uint32_t write = 0x20006;
inline constexpr std::uint32_t all_access = 0xF003F;
}  // namespace key_access

namespace error_code {
inline constexpr std::uint32_t key_deleted = 1018;
}  // namespace error_code

struct RegistryValue {
  std::uint32_t type = reg_type::none;
  std::vector<std::uint8_t> data{};
  bool operator==(const RegistryValue&) const = default;
};

// REG_SZ as Windows stores it: UTF-16LE with its terminating NUL.
RegistryValue registry_string(std::string_view text);
// The text of a REG_SZ or REG_EXPAND_SZ (a missing terminator tolerated); none for other types.
std::optional<std::string> registry_string_text(const RegistryValue& value);

struct CreatedKey {
  Hkey key;
  bool created_new = false;  // REG_CREATED_NEW_KEY; otherwise REG_OPENED_EXISTING_KEY
};

// Creates the missing keys on the path (non-volatile).
Win32Result<CreatedKey> reg_create_key_ex(Hkey parent, const std::string& sub_key,
                                          std::uint32_t access);
// ERROR_FILE_NOT_FOUND when the key is missing.
Win32Result<Hkey> reg_open_key_ex(Hkey parent, const std::string& sub_key, std::uint32_t access);
// ERROR_FILE_NOT_FOUND when the value is missing; ERROR_ACCESS_DENIED
// without query_value access; ERROR_KEY_DELETED after the key was deleted.
Win32Result<RegistryValue> reg_query_value_ex(Hkey key, const std::string& value_name);
// ERROR_ACCESS_DENIED without set_value access.
Win32Result<void> reg_set_value_ex(Hkey key, const std::string& value_name,
                                   const RegistryValue& value);
Win32Result<void> reg_delete_value(Hkey key, const std::string& value_name);
// A key with sub-keys is refused with ERROR_ACCESS_DENIED.
Win32Result<void> reg_delete_key(Hkey parent, const std::string& sub_key);
Win32Result<void> reg_close_key(Hkey key);

}  // namespace platform
