/*
 * Handles message boxes in two ways. A box that needs no answer is only recorded, in a list in
 * memory that standin_message_boxes copies out and as a JSON line in a file. A box that asks
 * becomes a dialog spec for run_modal_dialog, and the position of the button chosen there is
 * mapped back to a button id.
 */
#include "src/platform/message_box.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/standin/modal_dialog.h"
#include "src/platform/standin/standin_root.h"

namespace platform {

namespace {

constexpr std::uint16_t english_united_states = 0x0409;

// Also held while the file is appended to, so lines from different threads do not mix and keep the
// list's order.
std::mutex boxes_lock;
// Guarded by boxes_lock.
std::vector<core::Json> boxes;

}  // namespace

void show_message_box(const std::string& text, const std::string& caption, std::uint32_t style) {
  core::Json box{{"text", text}, {"caption", caption}, {"style", style}};
  std::lock_guard guard(boxes_lock);
  boxes.push_back(box);
  std::ofstream(standin::standin_root() / "message-boxes.jsonl", std::ios::app)
      << box.dump() << '\n';
}

Win32Result<std::int32_t> ask_message_box(const std::string& text, const std::string& caption,
                                          std::uint32_t style) {
  namespace button = message_box_button;
  standin::ModalDialogSpec spec;
  spec.caption = caption;
  spec.text = text;
  switch (style & message_box_style::icon_mask) {
    case message_box_style::icon_error:
      spec.icon = "error";
      break;
    case message_box_style::icon_question:
      spec.icon = "question";
      break;
    case message_box_style::icon_warning:
      spec.icon = "warning";
      break;
    case message_box_style::icon_information:
      spec.icon = "information";
      break;
    default:
      break;
  }
  // Runs parallel to spec.buttons: in a yes_no_cancel box the third button is position 2, and
  // answers[2] is button::cancel.
  std::vector<std::int32_t> answers;
  switch (style & message_box_style::buttons_mask) {
    case message_box_style::ok:
      spec.buttons = {"OK"};
      answers = {button::ok};
      spec.escape_button = 0;
      break;
    case message_box_style::ok_cancel:
      spec.buttons = {"OK", "Cancel"};
      answers = {button::ok, button::cancel};
      spec.escape_button = 1;
      break;
    case message_box_style::yes_no:
      // As the system's: Escape does not answer a box without Cancel.
      spec.buttons = {"Yes", "No"};
      answers = {button::yes, button::no};
      break;
    case message_box_style::yes_no_cancel:
      spec.buttons = {"Yes", "No", "Cancel"};
      answers = {button::yes, button::no, button::cancel};
      spec.escape_button = 2;
      break;
    default:
      // An unknown button set fails before any window exists, while an unknown icon is let
      // through.
      return standin::win32_fail(error_code::invalid_parameter);
  }
  spec.button_ids = answers;
  auto answer = TRY(standin::run_modal_dialog(spec));
  // The loop ended under the box: the system answers as for Escape, or Cancel.
  if (!answer) return spec.escape_button ? answers[*spec.escape_button] : button::cancel;
  return answers[answer->button];
}

std::uint16_t user_default_ui_language() {
  const char* configured = std::getenv("VELQUIST_STANDIN_UI_LANGUAGE");
  if (configured == nullptr || *configured == '\0') return english_united_states;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base, so "0x0409" and "1033" give the same language.
  const unsigned long value = std::strtoul(configured, &end, 0);
  // No digits at all falls back, and so does an overflow, which strtoul reports as its largest
  // value.
  if (end == configured || value > 0xFFFF) return english_united_states;
  return static_cast<std::uint16_t>(value);
}

std::vector<core::Json> standin_message_boxes() {
  std::lock_guard guard(boxes_lock);
  return boxes;
}

}  // namespace platform
