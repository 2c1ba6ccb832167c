#include "src/platform/standin/page_input.h"

#include <cstdlib>

#include "src/platform/input.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

// The system's defaults for a double click: 500 ms, within 4 by 4 pixels.
constexpr std::uint64_t double_click_ms = 500;
constexpr std::int32_t double_click_half_px = 2;

// The browser's modifier bits.
constexpr int alt_bit = 1;
constexpr int control_bit = 2;
constexpr int meta_bit = 4;
constexpr int shift_bit = 8;

struct MouseMessage {
  std::uint32_t message;
  const char* type;
  const char* button;
};

constexpr MouseMessage mouse_messages[] = {
    {wm::mousemove, "mouseMoved", "none"},         {wm::lbuttondown, "mousePressed", "left"},
    {wm::lbuttondblclk, "mousePressed", "left"},   {wm::lbuttonup, "mouseReleased", "left"},
    {wm::rbuttondown, "mousePressed", "right"},    {wm::rbuttondblclk, "mousePressed", "right"},
    {wm::rbuttonup, "mouseReleased", "right"},     {wm::mbuttondown, "mousePressed", "middle"},
    {wm::mbuttondblclk, "mousePressed", "middle"}, {wm::mbuttonup, "mouseReleased", "middle"},
    {wm::mousewheel, "mouseWheel", "none"},
};

// MK_* bits of a mouse message's wParam, as the browser's buttons mask.
int buttons_of(WParam keys) {
  int buttons = 0;
  if ((keys & 0x0001) != 0) buttons |= 1;
  if ((keys & 0x0002) != 0) buttons |= 2;
  if ((keys & 0x0010) != 0) buttons |= 4;
  return buttons;
}

struct KeyName {
  std::uint32_t vk;
  const char* key;
  const char* code;
};

constexpr KeyName named_keys[] = {
    {vk::back, "Backspace", "Backspace"},
    {vk::tab, "Tab", "Tab"},
    {vk::return_, "Enter", "Enter"},
    {vk::escape, "Escape", "Escape"},
    {vk::space, " ", "Space"},
    {vk::prior, "PageUp", "PageUp"},
    {vk::next, "PageDown", "PageDown"},
    {vk::end, "End", "End"},
    {vk::home, "Home", "Home"},
    {vk::left, "ArrowLeft", "ArrowLeft"},
    {vk::up, "ArrowUp", "ArrowUp"},
    {vk::right, "ArrowRight", "ArrowRight"},
    {vk::down, "ArrowDown", "ArrowDown"},
    {vk::insert, "Insert", "Insert"},
    {vk::delete_, "Delete", "Delete"},
    {vk::shift, "Shift", "ShiftLeft"},
    {vk::control, "Control", "ControlLeft"},
    {vk::menu, "Alt", "AltLeft"},
    {vk::lwin, "Meta", "MetaLeft"},
    {vk::rwin, "Meta", "MetaRight"},
};

struct KeyText {
  std::string key;
  std::string code;
  std::string text;  // what the key types; empty for a key that types nothing
};

std::optional<KeyText> key_text(std::uint32_t key, bool shift) {
  for (const KeyName& named : named_keys) {
    if (named.vk == key) {
      KeyText out{named.key, named.code, {}};
      if (key == vk::return_)
        out.text = "\r";
      else if (key == vk::space)
        out.text = " ";
      return out;
    }
  }
  if (key >= vk::key_a && key < vk::key_a + 26) {
    const char upper = static_cast<char>(key);
    const std::string letter(1, shift ? upper : static_cast<char>(upper - 'A' + 'a'));
    return KeyText{letter, std::string("Key") + upper, letter};
  }
  if (key >= vk::key_0 && key < vk::key_0 + 10) {
    const std::string digit(1, static_cast<char>(key));
    return KeyText{digit, "Digit" + digit, digit};
  }
  if (key >= vk::f1 && key < vk::f1 + 24) {
    const std::string name = "F" + std::to_string(key - vk::f1 + 1);
    return KeyText{name, name, {}};
  }
  return std::nullopt;
}

}  // namespace

int PageInputTranslator::modifiers() const {
  return (alt_ ? alt_bit : 0) | (control_ ? control_bit : 0) | (meta_ ? meta_bit : 0) |
         (shift_ ? shift_bit : 0);
}

std::vector<PageInputCommand> PageInputTranslator::translate(const Desktop::DeliveredInput& input,
                                                             const Rect& viewport,
                                                             std::uint32_t dpi,
                                                             std::uint64_t now_ms) {
  std::vector<PageInputCommand> out;
  const std::uint32_t message = input.message;
  if (message == wm::keydown || message == wm::syskeydown || message == wm::keyup ||
      message == wm::syskeyup) {
    const bool down = message == wm::keydown || message == wm::syskeydown;
    const auto key = static_cast<std::uint32_t>(input.wparam);
    if (key == vk::shift) shift_ = down;
    if (key == vk::control) control_ = down;
    if (key == vk::menu) alt_ = down;
    if (key == vk::lwin || key == vk::rwin) meta_ = down;
    const std::optional<KeyText> text = key_text(key, shift_);
    if (!text) return out;
    nlohmann::json params = {{"windowsVirtualKeyCode", key},
                             {"nativeVirtualKeyCode", key},
                             {"key", text->key},
                             {"code", text->code},
                             {"modifiers", modifiers()}};
    // A key with Ctrl or Alt types nothing; the page sees the shortcut.
    const bool types = down && !text->text.empty() && !control_ && !alt_ && !meta_;
    if (types) {
      params["type"] = "keyDown";
      params["text"] = text->text;
      params["unmodifiedText"] = text->text;
    } else {
      params["type"] = down ? "rawKeyDown" : "keyUp";
    }
    out.push_back({"Input.dispatchKeyEvent", std::move(params)});
    return out;
  }

  const MouseMessage* mouse = nullptr;
  for (const MouseMessage& candidate : mouse_messages) {
    if (candidate.message == message) mouse = &candidate;
  }
  if (mouse == nullptr || viewport.empty()) return out;
  const double scale = dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0;
  const double x = (input.screen.x - viewport.left) / scale;
  const double y = (input.screen.y - viewport.top) / scale;
  const std::string type = mouse->type;
  shift_ = (input.wparam & 0x0004) != 0;
  control_ = (input.wparam & 0x0008) != 0;
  // A move with a button held names that button, as the webview's window
  // reports it on Windows: the page then sees a drag, not a hover.
  std::string button = mouse->button;
  if (type == "mouseMoved") {
    if ((input.wparam & 0x0001) != 0)
      button = "left";
    else if ((input.wparam & 0x0010) != 0)
      button = "middle";
    else if ((input.wparam & 0x0002) != 0)
      button = "right";
  }
  nlohmann::json params = {{"type", type},
                           {"x", x},
                           {"y", y},
                           {"button", button},
                           {"buttons", buttons_of(input.wparam)},
                           {"modifiers", modifiers()}};
  if (type == "mousePressed") {
    const bool again = last_button_ == mouse->button &&
                       now_ms - last_press_ms_ <= double_click_ms &&
                       std::abs(input.screen.x - last_press_point_.x) <= double_click_half_px &&
                       std::abs(input.screen.y - last_press_point_.y) <= double_click_half_px;
    click_count_ = again ? click_count_ + 1 : 1;
    last_button_ = mouse->button;
    last_press_ms_ = now_ms;
    last_press_point_ = input.screen;
    params["clickCount"] = click_count_;
  } else if (type == "mouseReleased") {
    params["clickCount"] = last_button_ == mouse->button ? click_count_ : 1;
  } else if (type == "mouseWheel") {
    const auto delta = static_cast<std::int16_t>((input.wparam >> 16) & 0xFFFF);
    params["deltaX"] = 0;
    params["deltaY"] = -static_cast<double>(delta);
  }
  out.push_back({"Input.dispatchMouseEvent", std::move(params)});
  return out;
}

}  // namespace platform::standin
