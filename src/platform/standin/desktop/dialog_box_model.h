#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

// A dialog box on the screen as a person sees it: its caption, its icon, its lines of
// text, the field a name is typed into (a save dialog's), and its buttons
// with where each was drawn (screen pixels) and which one has the focus.
struct ShownDialogBox {
  Hwnd hwnd{};
  Rect rect{};
  std::string caption{};
  std::string icon{};  // "information", "warning", "error", "question", or none
  std::vector<std::string> lines{};
  std::optional<std::string> field_label{};
  std::string field_text{};
  Rect field_rect{};
  std::vector<std::string> buttons{};
  std::vector<Rect> button_rects{};
  std::size_t focused = 0;
};

core::Json to_json(const ShownDialogBox& dialog);

// The message boxes and save dialogs shown now, newest last. Each is a
// topmost window of class "#32770" whose pixels are its contents, so a
// capture sees it and the model's mouse and keys answer it.
class DialogBoxModel final : public DesktopModule {
 public:
  void shown(const ShownDialogBox& dialog);
  void closed(Hwnd hwnd);
  std::vector<ShownDialogBox> on_screen() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ShownDialogBox> shown_;  // guarded by mutex_
};

DialogBoxModel& dialog_box_model(Desktop& desktop);

}  // namespace platform::standin
