#include "src/platform/standin/desktop/os_info_model.h"

namespace platform::standin {

OsInfoModel::OsInfoModel(Desktop&) {}

OsInfoModel& os_info_model(Desktop& desktop) {
  return static_cast<OsInfoModel&>(
      desktop.module("os_info", [](Desktop& d) { return std::make_unique<OsInfoModel>(d); }));
}

void OsInfoModel::set_advanced_effects_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  advanced_effects_enabled_ = enabled;
}

bool OsInfoModel::advanced_effects_enabled() const {
  std::lock_guard lock(mutex_);
  return advanced_effects_enabled_;
}

void OsInfoModel::set_accent_argb(std::uint32_t argb) {
  std::lock_guard lock(mutex_);
  accent_argb_ = argb;
}

std::uint32_t OsInfoModel::accent_argb() const {
  std::lock_guard lock(mutex_);
  return accent_argb_;
}

void OsInfoModel::set_dark_app_mode(bool dark) {
  std::lock_guard lock(mutex_);
  dark_app_mode_ = dark;
}

std::uint32_t OsInfoModel::foreground_argb() const {
  std::lock_guard lock(mutex_);
  return dark_app_mode_ ? 0xFFFFFFFFu : 0xFF000000u;
}

}  // namespace platform::standin
