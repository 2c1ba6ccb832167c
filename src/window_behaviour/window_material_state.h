#pragma once

#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/windows_compat_chrome_apply.h"

namespace shell {
class App;
}  // namespace shell

// What the chrome and material of the program's windows are decided from:
// the process's Windows version, region cache and backdrop mode, or those a
// registered WindowMaterialOverride names (tests on the stand-in desktop).
namespace velquist_lib::commands::window {

struct WindowMaterialEnvironment {
  application_window_runtime::ChromeEnvironment chrome;
  application_window_runtime::WindowsBackdropMode mode =
      application_window_runtime::WindowsBackdropMode::acrylic;
};

struct WindowMaterialOverride {
  std::optional<application_window_runtime::WindowsOsVersion> version;
  application_window_runtime::WindowsBackdropMode mode =
      application_window_runtime::WindowsBackdropMode::acrylic;
  application_window_runtime::WindowRegionCache regions;
};

WindowMaterialEnvironment window_material_environment(shell::App& app);

}  // namespace velquist_lib::commands::window
