#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/toast_notifications.h"

namespace platform::standin {

struct ShownToast {
  std::string app_id;
  ToastText text;
};

core::Json to_json(const ShownToast& toast);

// The notification centre: the toasts shown, in order, and the user's
// notification setting, the same for every application id.
class ToastModel final : public DesktopModule {
 public:
  void record(ShownToast toast);
  std::vector<ShownToast> shown() const;
  void set_setting(ToastSetting setting);
  ToastSetting setting() const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<ShownToast> shown_;
  ToastSetting setting_ = ToastSetting::enabled;
};

ToastModel& toast_model(Desktop& desktop);

}  // namespace platform::standin
