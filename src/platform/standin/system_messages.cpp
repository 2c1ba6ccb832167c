// The English texts Windows gives for the codes the product meets; an
// unknown code has no message, as FormatMessageW fails for it.
#include "src/platform/system_messages.h"

#include <map>

namespace platform {

namespace {

const std::map<std::uint32_t, std::string>& win32_messages() {
  static const std::map<std::uint32_t, std::string> messages = {
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough memory resources are available to process this command."},
      {15, "The system cannot find the drive specified."},
      {19, "The media is write protected."},
      {32, "The process cannot access the file because it is being used by another process."},
      {53, "The network path was not found."},
      {67, "The network name cannot be found."},
      {87, "The parameter is incorrect."},
      {112, "There is not enough space on the disk."},
      {122, "The data area passed to a system call is too small."},
      {145, "The directory is not empty."},
      {183, "Cannot create a file when that file already exists."},
      {234, "More data is available."},
      {351, "Failed to shut down."},
      {1155, "No application is associated with the specified file for this operation."},
      {1168, "Element not found."},
      {1312, "A specified logon session does not exist. It may already have been terminated."},
      {1332, "No mapping between account names and security IDs was done."},
      {1400, "Invalid window handle."},
      {1460, "This operation returned because the timeout period expired."},
  };
  return messages;
}

const std::map<std::uint32_t, std::string>& hresult_messages() {
  static const std::map<std::uint32_t, std::string> messages = {
      {0x80004003u, "Invalid pointer"},
      {0x80004005u, "Unspecified error"},
      {0x80040154u, "Class not registered"},
      {0x8004130Bu, "The task is not running."},
      {0x80041309u, "A task's trigger is not found."},
      {0x80010106u, "Cannot change thread mode after it is set."},
  };
  return messages;
}

}  // namespace

std::string win32_error_message(std::uint32_t code) {
  const auto found = win32_messages().find(code);
  return found == win32_messages().end() ? std::string() : found->second;
}

std::string hresult_message(HResult code) {
  const auto bits = static_cast<std::uint32_t>(code);
  if (const auto found = hresult_messages().find(bits); found != hresult_messages().end())
    return found->second;
  // FormatMessageW answers a Win32-facility HRESULT with the Win32 code's text.
  if ((bits & 0xFFFF0000u) == 0x80070000u) return win32_error_message(bits & 0xFFFFu);
  return {};
}

}  // namespace platform
