#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "src/platform/dwm.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

// The stand-in's Desktop Window Manager: what each window was given (its
// attributes, frame extension and accent), whether composition runs, and
// whether user32 has the composition-attribute call. The calls' failures come
// from the fault table ("DwmSetWindowAttribute", "DwmGetWindowAttribute",
// "DwmExtendFrameIntoClientArea", "DwmIsCompositionEnabled", "DwmFlush": an
// HRESULT; "SetWindowCompositionAttribute": any fault refuses the accent).
class DwmModel final : public DesktopModule {
 public:
  explicit DwmModel(Desktop& desktop);

  void set_composition_enabled(bool enabled);
  bool composition_enabled() const;
  // false: SetWindowCompositionAttribute is missing from user32.
  void set_accent_call_available(bool available);
  bool accent_call_available() const;

  // What the window holds; none when nothing set it.
  std::optional<std::uint32_t> attribute(Hwnd hwnd, std::uint32_t attribute) const;
  std::optional<DwmMargins> frame_extension(Hwnd hwnd) const;
  std::optional<AccentPolicy> accent(Hwnd hwnd) const;
  std::uint64_t flushes() const;

  // The port's side.
  void store_attribute(Hwnd hwnd, std::uint32_t attribute, std::uint32_t value);
  void store_frame_extension(Hwnd hwnd, const DwmMargins& margins);
  void store_accent(Hwnd hwnd, const AccentPolicy& accent);
  void count_flush();

  void on_window_destroyed(Hwnd hwnd) override;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  bool composition_enabled_ = true;
  bool accent_call_available_ = true;
  std::map<std::pair<std::uintptr_t, std::uint32_t>, std::uint32_t> attributes_;
  std::map<std::uintptr_t, DwmMargins> frames_;
  std::map<std::uintptr_t, AccentPolicy> accents_;
  std::uint64_t flushes_ = 0;
};

DwmModel& dwm_model(Desktop& desktop);

}  // namespace platform::standin
