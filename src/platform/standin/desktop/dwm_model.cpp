#include "src/platform/standin/desktop/dwm_model.h"

namespace platform::standin {

DwmModel::DwmModel(Desktop&) {}

DwmModel& dwm_model(Desktop& desktop) {
  return static_cast<DwmModel&>(
      desktop.module("dwm", [](Desktop& d) { return std::make_unique<DwmModel>(d); }));
}

void DwmModel::set_composition_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  composition_enabled_ = enabled;
}

bool DwmModel::composition_enabled() const {
  std::lock_guard lock(mutex_);
  return composition_enabled_;
}

void DwmModel::set_accent_call_available(bool available) {
  std::lock_guard lock(mutex_);
  accent_call_available_ = available;
}

bool DwmModel::accent_call_available() const {
  std::lock_guard lock(mutex_);
  return accent_call_available_;
}

std::optional<std::uint32_t> DwmModel::attribute(Hwnd hwnd, std::uint32_t attribute) const {
  std::lock_guard lock(mutex_);
  auto found = attributes_.find({hwnd.value, attribute});
  if (found == attributes_.end()) return std::nullopt;
  return found->second;
}

std::optional<DwmMargins> DwmModel::frame_extension(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  auto found = frames_.find(hwnd.value);
  if (found == frames_.end()) return std::nullopt;
  return found->second;
}

std::optional<AccentPolicy> DwmModel::accent(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  auto found = accents_.find(hwnd.value);
  if (found == accents_.end()) return std::nullopt;
  return found->second;
}

std::uint64_t DwmModel::flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

void DwmModel::store_attribute(Hwnd hwnd, std::uint32_t attribute, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  attributes_[{hwnd.value, attribute}] = value;
}

void DwmModel::store_frame_extension(Hwnd hwnd, const DwmMargins& margins) {
  std::lock_guard lock(mutex_);
  frames_[hwnd.value] = margins;
}

void DwmModel::store_accent(Hwnd hwnd, const AccentPolicy& accent) {
  std::lock_guard lock(mutex_);
  accents_[hwnd.value] = accent;
}

void DwmModel::count_flush() {
  std::lock_guard lock(mutex_);
  ++flushes_;
}

void DwmModel::on_window_destroyed(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(attributes_, [&](const auto& entry) { return entry.first.first == hwnd.value; });
  frames_.erase(hwnd.value);
  accents_.erase(hwnd.value);
}

}  // namespace platform::standin
