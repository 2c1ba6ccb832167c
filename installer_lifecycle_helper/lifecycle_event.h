#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "src/core/json.h"

// One lifecycle event of the uninstall, as the installer reports it.
namespace installer_lifecycle_helper {

struct LifecycleEvent {
  std::string event_id;  // a version-4 UUID, lower-case, hyphenated
  std::string event_name;
  std::string app_env;
  std::string app_version;
  std::string platform = "windows";
  std::string arch;
  std::string distribution_channel = "direct";
  std::string product_surface = "desktop";
  std::string updater_track;
  std::string release_channel;
};

// The record's members in declaration order.
core::Json lifecycle_event_record(const LifecycleEvent& event);

// The eight event properties (no id, no name).
core::Json build_lifecycle_event(const LifecycleEvent& event);

// A version-4 UUID from the system's random generator, and its text.
std::array<std::uint8_t, 16> new_event_id_bytes();
std::string event_id_text(const std::array<std::uint8_t, 16>& bytes);
// Bytes 0-7 and 8-15 as big-endian unsigned numbers in decimal, joined by ".".
std::string client_id_of(const std::array<std::uint8_t, 16>& bytes);

}  // namespace installer_lifecycle_helper
