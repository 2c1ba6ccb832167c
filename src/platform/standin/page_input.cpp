#include "src/platform/standin/page_input.h"

#include <cstdlib>
#include <utility>

#include "src/platform/input.h"
#include "src/platform/standin/keyboard_layout.h"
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

std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::optional<KeyText> key_text(std::uint32_t key, bool shift, bool caps_lock) {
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
  // A character key types what the layout gives it with Shift and Caps Lock.
  if (auto character = layout_character(key, shift, caps_lock)) {
    const std::string typed = utf8_of(*character);
    return KeyText{typed, std::string(*layout_key_code(key)), typed};
  }
  if (key >= vk::f1 && key < vk::f1 + 24) {
    const std::string name = "F" + std::to_string(key - vk::f1 + 1);
    return KeyText{name, name, {}};
  }
  if (key == vk::capital) return KeyText{"CapsLock", "CapsLock", {}};
  return std::nullopt;
}

// Ctrl+V and Shift+Insert paste, as a Windows edit control takes them.
bool is_paste(std::uint32_t key, bool control, bool shift, bool alt) {
  if (alt) return false;
  return (key == 'V' && control && !shift) || (key == vk::insert && shift && !control);
}

}  // namespace

PageInputTranslator::PageInputTranslator(ClipboardText clipboard_text)
    : clipboard_text_(std::move(clipboard_text)) {}

std::vector<PageInputCommand> PageInputTranslator::typed_packet(WParam wparam, bool down) {
  std::vector<PageInputCommand> out;
  if (!down) return out;
  const auto unit = static_cast<char16_t>((wparam >> packet_unit_shift) & 0xFFFF);
  // A character beyond the first plane comes as two packets, high half first.
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending_high_surrogate_ = unit;
    return out;
  }
  char32_t character = unit;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (!pending_high_surrogate_) return out;
    character = 0x10000 + ((static_cast<char32_t>(*pending_high_surrogate_) - 0xD800) << 10) +
                (unit - 0xDC00);
  }
  pending_high_surrogate_.reset();
  const std::string text = utf8_of(character);
  out.push_back({"Input.dispatchKeyEvent",
                 {{"type", "char"}, {"text", text}, {"unmodifiedText", text}, {"key", text}}});
  return out;
}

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
    const auto key = static_cast<std::uint32_t>(input.wparam & 0xFFFF);
    if (key == vk::packet) return typed_packet(input.wparam, down);
    if (key == vk::shift) shift_ = down;
    if (key == vk::control) control_ = down;
    if (key == vk::menu) alt_ = down;
    if (key == vk::lwin || key == vk::rwin) meta_ = down;
    const bool first_press = down && (input.lparam & (LParam{1} << 30)) == 0;
    if (key == vk::capital && first_press) caps_lock_ = !caps_lock_;
    const std::optional<KeyText> text = key_text(key, shift_, caps_lock_);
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
    // The browser's own clipboard is not the desktop's: the paste brings the
    // desktop clipboard's text into the focused field.
    if (down && is_paste(key, control_, shift_, alt_) && clipboard_text_) {
      if (auto pasted = clipboard_text_(); pasted && !pasted->empty())
        out.push_back({"Input.insertText", {{"text", *pasted}}});
    }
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
