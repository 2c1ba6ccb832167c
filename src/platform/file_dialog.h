#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"

// The system's open-file and save-file dialogs. Windows: GetOpenFileNameW and
// GetSaveFileNameW, without an owner window. Stand-in: the open dialog is not
// drawn; each request is recorded and takes the next scripted answer (a
// cancel when none is scripted). The save dialog is a dialog window of the
// desktop model: the folder, a file-name field the model's keys type into,
// Save and Cancel (Enter and Escape), and the system's question before an
// existing file is replaced.
namespace platform {

struct FileDialogFilter {
  std::string name;                     // "Images"
  std::vector<std::string> extensions;  // without the dot: "png", "jpg"
};

struct OpenFileDialogRequest {
  std::vector<FileDialogFilter> filters;
  bool multiple = false;
};

// One picked entry: a local path, or a URL when the dialog gave one.
struct FileDialogEntry {
  std::filesystem::path path;
  std::string url;  // set instead of path for a URL entry
};

// Nothing when the user cancelled. Main thread; blocks while the dialog is open.
core::Result<std::optional<std::vector<FileDialogEntry>>> show_open_file_dialog(
    const OpenFileDialogRequest& request);

struct SaveFileDialogRequest {
  std::string title;  // empty: the system's "Save As"
  std::vector<FileDialogFilter> filters;
  // A folder, or a file name with or without its folder; empty: the user's
  // documents folder.
  std::filesystem::path default_path;
};

// The path the user chose to save to (the first filter's first extension
// added when the name has none; replacing an existing file was confirmed),
// nothing when they cancelled. Main thread; blocks while the dialog is open.
core::Result<std::optional<std::filesystem::path>> show_save_file_dialog(
    const SaveFileDialogRequest& request);

// Stand-in test support: the answer of the next dialog (nothing: a cancel),
// and the requests shown so far, oldest first. Windows: neither does anything.
void standin_script_file_dialog_answer(std::optional<std::vector<FileDialogEntry>> answer);
std::vector<OpenFileDialogRequest> standin_file_dialog_requests();

}  // namespace platform
