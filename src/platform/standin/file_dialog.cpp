#include "src/platform/file_dialog.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>

#include "src/platform/message_box.h"
#include "src/platform/standin/modal_dialog.h"

namespace platform {

namespace {

struct DialogModel {
  std::mutex mutex;
  std::deque<std::optional<std::vector<FileDialogEntry>>> answers;  // guarded by mutex
  std::vector<OpenFileDialogRequest> requests;                      // guarded by mutex
};

DialogModel& dialog_model() {
  static DialogModel instance;
  return instance;
}

// The user's documents folder, or their home when it has none.
std::filesystem::path documents_folder() {
  std::error_code ignored;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::filesystem::current_path(ignored);
  const std::filesystem::path documents = std::filesystem::path(home) / "Documents";
  return std::filesystem::is_directory(documents, ignored) ? documents
                                                           : std::filesystem::path(home);
}

std::string default_extension(const std::vector<FileDialogFilter>& filters) {
  if (filters.empty() || filters.front().extensions.empty()) return {};
  const std::string& first = filters.front().extensions.front();
  return first == "*" ? std::string() : first;
}

}  // namespace

core::Result<std::optional<std::filesystem::path>> show_save_file_dialog(
    const SaveFileDialogRequest& request) {
  std::error_code ignored;
  std::filesystem::path folder;
  std::string name;
  if (!request.default_path.empty() &&
      std::filesystem::is_directory(request.default_path, ignored)) {
    folder = request.default_path;
  } else if (!request.default_path.empty()) {
    name = request.default_path.filename().string();
    folder = request.default_path.parent_path();
  }
  if (folder.empty() || !std::filesystem::is_directory(folder, ignored))
    folder = documents_folder();
  const std::string extension = default_extension(request.filters);
  const auto chosen_path = [&](const std::string& typed) {
    std::filesystem::path path = folder / typed;
    if (!extension.empty() && !path.has_extension()) path += "." + extension;
    return path;
  };

  standin::ModalDialogSpec spec;
  spec.caption = request.title.empty() ? "Save As" : request.title;
  spec.text = "Folder: " + folder.string();
  spec.field_label = "File name:";
  spec.field_text = name;
  spec.buttons = {"Save", "Cancel"};
  spec.button_ids = {message_box_button::ok, message_box_button::cancel};
  spec.escape_button = 1;
  // As the system's: no name keeps the dialog open, and an existing file is
  // replaced only when the user says so.
  const auto accept = [&](const standin::ModalDialogAnswer& answer) {
    if (answer.button != 0) return true;
    if (answer.field_text.empty()) return false;
    const std::filesystem::path path = chosen_path(answer.field_text);
    if (!std::filesystem::exists(path, ignored)) return true;
    const auto replace = ask_message_box(
        path.filename().string() + " already exists.\nDo you want to replace it?",
        "Confirm Save As", message_box_style::yes_no | message_box_style::icon_warning);
    return replace && *replace == message_box_button::yes;
  };
  auto answer = standin::run_modal_dialog(spec, accept);
  if (!answer)
    return core::fail("save file dialog failed with error " + std::to_string(answer.error().code));
  if (!*answer || (*answer)->button != 0) return std::optional<std::filesystem::path>{};
  return std::optional(chosen_path((*answer)->field_text));
}

core::Result<std::optional<std::vector<FileDialogEntry>>> show_open_file_dialog(
    const OpenFileDialogRequest& request) {
  DialogModel& dialogs = dialog_model();
  std::lock_guard lock(dialogs.mutex);
  dialogs.requests.push_back(request);
  if (dialogs.answers.empty()) return std::optional<std::vector<FileDialogEntry>>{};
  auto answer = std::move(dialogs.answers.front());
  dialogs.answers.pop_front();
  if (answer && !request.multiple && answer->size() > 1) answer->resize(1);
  return answer;
}

void standin_script_file_dialog_answer(std::optional<std::vector<FileDialogEntry>> answer) {
  DialogModel& dialogs = dialog_model();
  std::lock_guard lock(dialogs.mutex);
  dialogs.answers.push_back(std::move(answer));
}

std::vector<OpenFileDialogRequest> standin_file_dialog_requests() {
  DialogModel& dialogs = dialog_model();
  std::lock_guard lock(dialogs.mutex);
  return dialogs.requests;
}

}  // namespace platform
