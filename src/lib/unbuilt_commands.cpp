#include "src/lib/unbuilt_commands.h"

#include <string>

namespace velquist_lib {

namespace {

constexpr shell::CommandMode sync = shell::CommandMode::sync;
constexpr shell::CommandMode async = shell::CommandMode::async;

constexpr UnbuiltCommand commands[] = {
    {"destroy_region_translation_toolbar_window", async},
    {"ensure_region_translation_toolbar_window", async},
    {"extension_download_data_file", async},
    {"extension_prepare_data_file_download", async},
    {"hide_region_translation_toolbar_window", sync},
    {"region_translation_native_capability", sync},
    {"report_region_translation_toolbar_ready", sync},
    {"set_region_translation_toolbar_window_expanded", sync},
    {"show_region_translation_toolbar_window", sync},
    {"shutdown_region_translation_overlay", sync},
    {"update_region_translation_overlay", async},
};

}  // namespace

std::span<const UnbuiltCommand> unbuilt_commands() {
  return commands;
}

std::string unbuilt_command_text(std::string_view name) {
  return "`" + std::string(name) + "` is not available in this build";
}

}  // namespace velquist_lib
