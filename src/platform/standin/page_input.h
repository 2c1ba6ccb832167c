#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/desktop_types.h"
#include "src/platform/standin/desktop/desktop.h"

// Turns the mouse and key messages the model delivers to a page's window into
// the browser's own input events, so that a person's click or key on the
// desktop reaches the page under it as on Windows (where the webview's child
// window takes that input itself).
namespace platform::standin {

struct PageInputCommand {
  std::string method;  // Input.dispatchMouseEvent, Input.dispatchKeyEvent or Input.insertText
  nlohmann::json params;
};

// What one page has seen of its input so far: held keys, and the last press
// for counting a double or triple click.
class PageInputTranslator {
 public:
  // The desktop clipboard's text for a paste into the page; nothing when it holds none.
  using ClipboardText = std::function<std::optional<std::string>()>;
  explicit PageInputTranslator(ClipboardText clipboard_text = {});

  // The commands for one delivered message, given the page's viewport on
  // screen (physical pixels) and its window's DPI; empty when the message is
  // not input the page takes. Press times come from the caller's clock.
  std::vector<PageInputCommand> translate(const Desktop::DeliveredInput& input,
                                          const Rect& viewport, std::uint32_t dpi,
                                          std::uint64_t now_ms);

 private:
  int modifiers() const;
  std::vector<PageInputCommand> typed_packet(WParam wparam, bool down);

  ClipboardText clipboard_text_;
  bool caps_lock_ = false;
  std::optional<char16_t> pending_high_surrogate_;
  bool shift_ = false;
  bool control_ = false;
  bool alt_ = false;
  bool meta_ = false;
  std::string last_button_;
  std::uint64_t last_press_ms_ = 0;
  Point last_press_point_{};
  int click_count_ = 0;
};

}  // namespace platform::standin
