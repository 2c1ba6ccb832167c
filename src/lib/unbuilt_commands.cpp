#include "src/lib/unbuilt_commands.h"

#include <string>

namespace velquist_lib {

namespace {

constexpr shell::CommandMode sync = shell::CommandMode::sync;
constexpr shell::CommandMode async = shell::CommandMode::async;

constexpr UnbuiltCommand commands[] = {
    {"begin_windows_run_mode_transition", async},
    {"cancel_screenshot_overlay", async},
    {"cancel_screenshot_overlay_session", async},
    {"commit_windows_run_mode_transition", async},
    {"extension_cancel_data_file_download", async},
    {"extension_download_data_file", async},
    {"extension_fetch_to_temp", async},
    {"extension_get_audio_media_error", async},
    {"extension_pause_data_file_download", async},
    {"extension_prepare_audio_media_url", async},
    {"extension_prepare_data_file_download", async},
    {"extension_release_audio_media_url", async},
    {"qr_detect", async},
    {"start_screenshot_overlay", async},
};

}  // namespace

std::span<const UnbuiltCommand> unbuilt_commands() {
  return commands;
}

std::string unbuilt_command_text(std::string_view name) {
  return "`" + std::string(name) + "` is not available in this build";
}

}  // namespace velquist_lib
