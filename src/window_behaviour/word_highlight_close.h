#pragma once

#include <functional>
#include <string_view>
#include <utility>

namespace shell {
class App;
}  // namespace shell

// How a window that showed the looked-up word takes the word highlight
// away when it is put away: the owner of the highlight fills it in.
namespace velquist_lib::commands::window {

struct WordHighlightClose {
  explicit WordHighlightClose(std::function<void()> close_current = {})
      : close(std::move(close_current)) {}
  std::function<void()> close;
};

// Closes the current word highlight when `label` is the translation panel,
// the capsule or the OCR window; nothing when no owner filled the state in.
void close_word_highlight_for(shell::App& app, std::string_view label);

}  // namespace velquist_lib::commands::window
