#include "src/platform/file_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <string>

#include "src/platform/windows/wide.h"

namespace platform {

namespace {

// "Images\0*.png;*.jpg\0\0": each filter's name, then its patterns.
std::wstring filter_text(const std::vector<FileDialogFilter>& filters) {
  std::wstring text;
  for (const FileDialogFilter& filter : filters) {
    text += windows::to_wide(filter.name);
    text.push_back(L'\0');
    for (std::size_t i = 0; i < filter.extensions.size(); ++i) {
      if (i > 0) text.push_back(L';');
      text += L"*." + windows::to_wide(filter.extensions[i]);
    }
    text.push_back(L'\0');
  }
  text.push_back(L'\0');
  return text;
}

// One file: its full path. Several: the folder, then each name, each ended
// by a NUL and the list by a second one.
std::vector<FileDialogEntry> picked_entries(const std::wstring& buffer) {
  std::vector<std::wstring> parts;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
    const std::size_t end = buffer.find(L'\0', at);
    parts.push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  std::vector<FileDialogEntry> entries;
  if (parts.size() == 1) {
    entries.push_back(FileDialogEntry{std::filesystem::path(parts[0]), {}});
    return entries;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    entries.push_back(FileDialogEntry{std::filesystem::path(parts[0]) / parts[i], {}});
  }
  return entries;
}

}  // namespace

core::Result<std::optional<std::vector<FileDialogEntry>>> show_open_file_dialog(
    const OpenFileDialogRequest& request) {
  const std::wstring filters = filter_text(request.filters);
  std::wstring buffer(64 * 1024, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (request.multiple) dialog.Flags |= OFN_ALLOWMULTISELECT;
  if (!::GetOpenFileNameW(&dialog)) {
    const DWORD error = ::CommDlgExtendedError();
    if (error == 0) return std::optional<std::vector<FileDialogEntry>>{};
    return core::fail("open file dialog failed with error " + std::to_string(error));
  }
  return std::optional<std::vector<FileDialogEntry>>(picked_entries(buffer));
}

core::Result<std::optional<std::filesystem::path>> show_save_file_dialog(
    const SaveFileDialogRequest& request) {
  const std::wstring filters = filter_text(request.filters);
  const std::wstring title = windows::to_wide(request.title);
  // A folder opens the dialog there; a name (with or without its folder) is
  // the name the field starts with.
  std::wstring folder;
  std::wstring name;
  std::error_code ignored;
  if (!request.default_path.empty() &&
      std::filesystem::is_directory(request.default_path, ignored)) {
    folder = request.default_path.wstring();
  } else if (!request.default_path.empty()) {
    name = request.default_path.filename().wstring();
    folder = request.default_path.parent_path().wstring();
  }
  std::wstring extension;
  if (!request.filters.empty() && !request.filters.front().extensions.empty() &&
      request.filters.front().extensions.front() != "*") {
    extension = windows::to_wide(request.filters.front().extensions.front());
  }
  std::wstring buffer(32 * 1024, L'\0');
  std::copy(name.begin(), name.begin() + std::min(name.size(), buffer.size() - 1), buffer.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = request.filters.empty() ? nullptr : filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!::GetSaveFileNameW(&dialog)) {
    const DWORD error = ::CommDlgExtendedError();
    if (error == 0) return std::optional<std::filesystem::path>{};
    return core::fail("save file dialog failed with error " + std::to_string(error));
  }
  return std::optional(std::filesystem::path(buffer.c_str()));
}

void standin_script_file_dialog_answer(std::optional<std::vector<FileDialogEntry>>) {}

std::vector<OpenFileDialogRequest> standin_file_dialog_requests() {
  return {};
}

}  // namespace platform
