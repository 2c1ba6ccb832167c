#include "src/platform/standin/desktop/dialog_box_model.h"

#include <algorithm>
#include <memory>

#include "src/platform/standin/desktop/control_ops.h"

namespace platform::standin {

namespace {

core::Result<core::Json> dialog_list(Desktop& desktop, const core::Json&) {
  core::Json dialogs = core::Json::array();
  for (const auto& dialog : dialog_box_model(desktop).on_screen())
    dialogs.push_back(to_json(dialog));
  return core::Json{{"dialogs", std::move(dialogs)}};
}

}  // namespace

core::Json to_json(const ShownDialogBox& dialog) {
  core::Json buttons = core::Json::array();
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    buttons.push_back(core::Json{{"text", dialog.buttons[i]},
                                 {"focused", dialog.focused == i},
                                 {"rect", rect_json(dialog.button_rects[i])}});
  }
  core::Json json{{"hwnd", dialog.hwnd.value}, {"rect", rect_json(dialog.rect)},
                  {"caption", dialog.caption}, {"icon", dialog.icon},
                  {"lines", dialog.lines},     {"buttons", std::move(buttons)}};
  if (dialog.field_label) {
    json["field"] = core::Json{{"label", *dialog.field_label},
                               {"text", dialog.field_text},
                               {"rect", rect_json(dialog.field_rect)}};
  }
  return json;
}

DialogBoxModel& dialog_box_model(Desktop& desktop) {
  return static_cast<DialogBoxModel&>(
      desktop.module("dialog-boxes", [](Desktop&) { return std::make_unique<DialogBoxModel>(); }));
}

void DialogBoxModel::shown(const ShownDialogBox& dialog) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(shown_.begin(), shown_.end(),
                            [&](const ShownDialogBox& known) { return known.hwnd == dialog.hwnd; });
  if (found == shown_.end()) {
    shown_.push_back(dialog);
  } else {
    *found = dialog;
  }
}

void DialogBoxModel::closed(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  std::erase_if(shown_, [&](const ShownDialogBox& dialog) { return dialog.hwnd == hwnd; });
}

std::vector<ShownDialogBox> DialogBoxModel::on_screen() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void register_dialog_box_control_ops(ControlOpTable& table) {
  table.add("dialog.list", dialog_list);
}

}  // namespace platform::standin
