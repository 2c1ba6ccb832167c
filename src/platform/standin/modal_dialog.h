#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/desktop_types.h"

// The stand-in's dialog box: a window of the desktop model, centred on the
// primary monitor, painted with its caption, text, an optional name field and
// its buttons, and run in its own message loop on the calling thread until a
// button is chosen. The model's mouse presses buttons; its keys move the
// focus (Tab, the arrows), choose (Enter), cancel (Escape) and type into the
// field. The message box and the save dialog are built on it.
namespace platform::standin {

struct ModalDialogSpec {
  std::string caption;
  std::string icon;  // "information", "warning", "error", "question", or none
  std::string text;  // wrapped at word ends; "\n" starts a line
  std::optional<std::string> field_label;
  std::string field_text;
  std::vector<std::string> buttons;
  // Each button's command id: WM_COMMAND with it presses the button, as the
  // system's dialogs take it (IDOK, IDCANCEL, IDYES, IDNO).
  std::vector<std::int32_t> button_ids;
  std::optional<std::size_t> escape_button;  // what Escape chooses; none: Escape does nothing
};

struct ModalDialogAnswer {
  std::size_t button = 0;
  std::string field_text;
};

// Asked when a button is chosen: false keeps the dialog open (a save dialog
// with no name, a replacement the user declined).
using ModalDialogAccept = std::function<bool(const ModalDialogAnswer&)>;

// Nothing when the loop ended (WM_QUIT, which is posted again for the
// caller's loop).
Win32Result<std::optional<ModalDialogAnswer>> run_modal_dialog(
    const ModalDialogSpec& spec, const ModalDialogAccept& accept = {});

}  // namespace platform::standin
