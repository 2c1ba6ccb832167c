#pragma once

#include <filesystem>
#include <string_view>

#include "src/platform/registry.h"

// Whether Windows' compatibility layers ask for a program to run elevated:
// the diagnostic of an ordinary child that came up elevated names where such
// a layer was found (this process's environment, or the per-executable
// layers of the user's or the machine's registry).
namespace velquist_lib::windows_run_mode {

// Any white-space separated layer name, leading "~" skipped and ignoring
// ASCII case, that is RUNASADMIN, RUNASHIGHEST or WINXPSP3.
bool compat_layers_request_elevation(std::string_view layers);

// "present", "absent" or "unavailable": the executable's value under
// <root>\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers.
std::string_view probe_compat_layer_elevation(platform::Hkey root,
                                              const std::filesystem::path& executable);

// The environment's __COMPAT_LAYER: "present" when it asks for elevation,
// "absent" otherwise.
std::string_view environment_compat_elevation();

}  // namespace velquist_lib::windows_run_mode
