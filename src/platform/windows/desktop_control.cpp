#include "src/platform/desktop_control.h"

namespace platform {

core::Status start_desktop_control_channel() {
  return {};
}

std::optional<std::string> desktop_control_channel_failure() {
  return std::nullopt;
}

}  // namespace platform
