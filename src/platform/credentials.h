#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/desktop_types.h"

// The current user's Windows Credential Manager, as the Cred*W calls see it:
// credentials keyed by type and target name. Windows: advapi32; the
// stand-in: one store file under the stand-in root, readable by the user
// only, shared by every process of the user and changed under a file lock.
namespace platform {

namespace credential_type {
inline constexpr std::uint32_t generic = 1;
inline constexpr std::uint32_t domain_password = 2;
}  // namespace credential_type

namespace credential_persist {
inline constexpr std::uint32_t session = 1;
inline constexpr std::uint32_t local_machine = 2;
inline constexpr std::uint32_t enterprise = 3;
}  // namespace credential_persist

// The longest target name the system takes, in UTF-16 units with the terminator.
inline constexpr std::size_t max_credential_target_units = 32768;

struct Credential {
  std::uint32_t type = credential_type::generic;
  // The target name's UTF-16 units; none when the entry has no target name
  // or none terminated within max_credential_target_units.
  std::optional<std::u16string> target_name;
  std::u16string user_name;
  std::string comment;
  std::string blob;  // the secret's bytes as stored
  std::uint32_t persist = credential_persist::local_machine;
  // Written as an empty alias (a lone terminator) rather than none.
  bool empty_target_alias = false;
};

// What CredEnumerateW answers: none when it reported success without an
// array; an element is none where the array holds a null entry.
using CredentialList = std::optional<std::vector<std::optional<Credential>>>;

// CredEnumerateW(filter, 0): a filter ending in "*" matches the targets that
// begin with the rest, ignoring case. ERROR_NOT_FOUND when nothing matches.
Win32Result<CredentialList> cred_enumerate(const std::u16string& filter);

// CredReadW(target, type, 0); ERROR_NOT_FOUND when there is none. The
// system's copy of the secret is zeroed before it is freed.
Win32Result<Credential> cred_read(const std::u16string& target_name, std::uint32_t type);

// CredWriteW: a credential of that type and target is replaced.
Win32Result<void> cred_write(const Credential& credential);

// CredDeleteW(target, type, 0); ERROR_NOT_FOUND when there is none.
Win32Result<void> cred_delete(const std::u16string& target_name, std::uint32_t type);

}  // namespace platform
