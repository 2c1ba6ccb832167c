#include "src/platform/kernel_objects.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "src/core/utf.h"
#include "src/platform/windows/last_error.h"
#include "src/platform/windows/token_sid.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

using windows::last_error;

HANDLE native_handle(KernelHandle handle) {
  return reinterpret_cast<HANDLE>(handle.value);
}

KernelHandle ours(HANDLE handle) {
  return KernelHandle{reinterpret_cast<std::uintptr_t>(handle)};
}

using windows::to_wide;

// Create* answers a handle for an existing object too, saying so in the last error.
Win32Result<CreatedKernelObject> created(HANDLE handle) {
  if (handle == nullptr) return last_error();
  return CreatedKernelObject{ours(handle), GetLastError() == ERROR_ALREADY_EXISTS};
}

}  // namespace

Win32Result<CreatedKernelObject> create_mutex(const std::string& name, bool initial_owner) {
  SetLastError(0);
  return created(CreateMutexW(nullptr, initial_owner ? TRUE : FALSE, to_wide(name).c_str()));
}

Win32Result<KernelHandle> open_mutex(const std::string& name) {
  HANDLE handle = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, to_wide(name).c_str());
  if (handle == nullptr) return last_error();
  return ours(handle);
}

Win32Result<void> release_mutex(KernelHandle mutex) {
  if (!ReleaseMutex(native_handle(mutex))) return last_error();
  return {};
}

Win32Result<CreatedKernelObject> create_event(const std::string& name, bool manual_reset,
                                              bool initial_state) {
  SetLastError(0);
  return created(CreateEventW(nullptr, manual_reset ? TRUE : FALSE, initial_state ? TRUE : FALSE,
                              to_wide(name).c_str()));
}

void SecurityDescriptor::release() {
  if (value_ != 0) ::LocalFree(reinterpret_cast<HLOCAL>(value_));
  value_ = 0;
}

Win32Result<SecurityDescriptor> security_descriptor_from_sddl(const std::string& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(to_wide(sddl).c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return last_error();
  }
  return SecurityDescriptor(reinterpret_cast<std::uintptr_t>(descriptor));
}

Win32Result<CreatedKernelObject> create_event_secured(const std::string& name, bool manual_reset,
                                                      bool initial_state,
                                                      const SecurityDescriptor& descriptor) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor.value());
  attributes.bInheritHandle = FALSE;
  SetLastError(0);
  return created(CreateEventW(&attributes, manual_reset ? TRUE : FALSE,
                              initial_state ? TRUE : FALSE, to_wide(name).c_str()));
}

core::Result<std::string, UserSidFailure> current_process_user_sid() {
  return windows::process_token_user_sid(GetCurrentProcess());
}

Win32Result<KernelHandle> open_event(const std::string& name) {
  HANDLE handle = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, to_wide(name).c_str());
  if (handle == nullptr) return last_error();
  return ours(handle);
}

Win32Result<void> set_event(KernelHandle event) {
  if (!SetEvent(native_handle(event))) return last_error();
  return {};
}

Win32Result<void> reset_event(KernelHandle event) {
  if (!ResetEvent(native_handle(event))) return last_error();
  return {};
}

Win32Result<std::uint32_t> wait_for_single_object(KernelHandle handle, std::uint32_t timeout_ms) {
  const DWORD result = WaitForSingleObject(native_handle(handle), timeout_ms);
  if (result == WAIT_FAILED) return last_error();
  return static_cast<std::uint32_t>(result);
}

Win32Result<void> close_handle(KernelHandle handle) {
  if (!CloseHandle(native_handle(handle))) return last_error();
  return {};
}

core::Status check_named_object_store() {
  // The session keeps them; there is no folder to refuse them.
  return {};
}

}  // namespace platform
