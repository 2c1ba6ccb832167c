#include "src/platform/process_token.h"

#include <windows.h>
#include <sddl.h>

#include "src/platform/windows/token_sid.h"

#include <string>
#include <vector>

#include "src/core/utf.h"

namespace platform {

namespace {

std::unexpected<UserSidFailure> failed(UserSidStep step, DWORD error) {
  return std::unexpected(UserSidFailure{step, static_cast<std::uint32_t>(error)});
}

// Whether the units hold an unpaired surrogate.
bool has_unpaired_surrogate(const wchar_t* text) {
  for (std::size_t i = 0; text[i] != 0; ++i) {
    const auto unit = static_cast<char16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto next = static_cast<char16_t>(text[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return true;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace windows {

core::Result<std::string, UserSidFailure> process_token_user_sid(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) {
    return failed(UserSidStep::open_token, ::GetLastError());
  }
  struct TokenCloser {
    HANDLE handle;
    ~TokenCloser() { (void)::CloseHandle(handle); }
  } closer{token};
  DWORD needed = 0;
  // Only learns the size; its own failure is expected.
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed == 0) return failed(UserSidStep::query_token_size, 0);
  // 8-byte alignment for the TOKEN_USER record.
  std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) {
    return failed(UserSidStep::query_token, ::GetLastError());
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text))
    return failed(UserSidStep::format_sid, ::GetLastError());
  const bool unpaired = has_unpaired_surrogate(text);
  const std::wstring wide(text);
  ::LocalFree(text);
  if (unpaired) return failed(UserSidStep::decode_sid, 0);
  return core::utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace windows

core::Result<std::string, UserSidFailure> read_current_user_sid() {
  return windows::process_token_user_sid(::GetCurrentProcess());
}

}  // namespace platform
