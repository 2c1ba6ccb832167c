#include "installer_lifecycle_helper/lifecycle_event.h"

#include <fmt/format.h>

#include "src/core/random.h"

namespace installer_lifecycle_helper {

core::Json lifecycle_event_record(const LifecycleEvent& event) {
  core::Json record = core::Json::object();
  record["event_id"] = event.event_id;
  record["event_name"] = event.event_name;
  record["app_env"] = event.app_env;
  record["app_version"] = event.app_version;
  record["platform"] = event.platform;
  record["arch"] = event.arch;
  record["distribution_channel"] = event.distribution_channel;
  record["product_surface"] = event.product_surface;
  record["updater_track"] = event.updater_track;
  record["release_channel"] = event.release_channel;
  return record;
}

core::Json build_lifecycle_event(const LifecycleEvent& event) {
  core::Json properties = core::Json::object();
  properties["app_env"] = event.app_env;
  properties["app_version"] = event.app_version;
  properties["arch"] = event.arch;
  properties["distribution_channel"] = event.distribution_channel;
  properties["platform"] = event.platform;
  properties["product_surface"] = event.product_surface;
  properties["release_channel"] = event.release_channel;
  properties["updater_track"] = event.updater_track;
  return properties;
}

std::array<std::uint8_t, 16> new_event_id_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  core::fill_random_bytes(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

std::string event_id_text(const std::array<std::uint8_t, 16>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

std::string client_id_of(const std::array<std::uint8_t, 16>& bytes) {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  for (std::size_t i = 0; i < 8; ++i) high = (high << 8) | bytes[i];
  for (std::size_t i = 8; i < 16; ++i) low = (low << 8) | bytes[i];
  return fmt::format("{}.{}", high, low);
}

}  // namespace installer_lifecycle_helper
