#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/file_dialog.h"

// The shell's dialog service: each dialog is shown on the main thread while
// the worker that asked for it waits for the answer. From the main thread a
// dialog is shown inline; from any other thread it is queued there and
// awaited. Each fails when the message loop has ended or the dialog fails.
namespace shell {

class App;

// Nothing when the user cancelled.
core::Result<std::optional<std::vector<platform::FileDialogEntry>>> ask_open_file_dialog(
    App& app, platform::OpenFileDialogRequest request);

// Nothing when the user cancelled.
core::Result<std::optional<std::filesystem::path>> ask_save_file_dialog(
    App& app, platform::SaveFileDialogRequest request);

// The button the user chose (platform::message_box_button::).
core::Result<std::int32_t> ask_message_dialog(App& app, std::string text, std::string caption,
                                              std::uint32_t style);

}  // namespace shell
