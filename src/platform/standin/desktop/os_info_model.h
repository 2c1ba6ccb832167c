#pragma once

#include <cstdint>
#include <mutex>

#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

// The user's UI settings as UISettings answers them. The version lives in
// the Desktop itself (set_os_version). Failures come from the fault table:
// "RtlGetVersion" (an NTSTATUS), "UISettings" (the activation's HRESULT, for
// every read), "UISettings.AdvancedEffectsEnabled", "UISettings.GetColorValue".
// The app mode shows in the foreground colour, as on Windows: white text in
// dark mode, black in light mode.
class OsInfoModel final : public DesktopModule {
 public:
  explicit OsInfoModel(Desktop& desktop);

  static constexpr std::uint32_t default_accent_argb = 0xFF0078D4u;

  void set_advanced_effects_enabled(bool enabled);
  bool advanced_effects_enabled() const;
  void set_accent_argb(std::uint32_t argb);
  std::uint32_t accent_argb() const;
  void set_dark_app_mode(bool dark);
  std::uint32_t foreground_argb() const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  bool advanced_effects_enabled_ = true;
  std::uint32_t accent_argb_ = default_accent_argb;
  bool dark_app_mode_ = false;
};

OsInfoModel& os_info_model(Desktop& desktop);

}  // namespace platform::standin
