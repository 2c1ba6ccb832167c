#pragma once

#include <filesystem>
#include <string_view>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// The translation panel's pin across restarts: "translationPinned" in
// settings.json.
namespace velquist_lib::commands::window {

inline constexpr std::string_view translation_pinned_setting_key = "translationPinned";

// At start-up: the persisted pin, when it is a boolean; anything else (or a
// store folder that cannot be named) leaves the panel unpinned, logged.
void restore_translation_pinned(shell::App& app,
                                const core::Result<std::filesystem::path>& settings_store_path);

}  // namespace velquist_lib::commands::window
