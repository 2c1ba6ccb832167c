#include "src/window_behaviour/word_highlight_close.h"

#include "src/shell/app.h"

namespace velquist_lib::commands::window {

void close_word_highlight_for(shell::App& app, std::string_view label) {
  if (label != "translation" && label != "capsule" && label != "ocr") return;
  if (auto* state = app.try_state<WordHighlightClose>(); state != nullptr && state->close)
    state->close();
}

}  // namespace velquist_lib::commands::window
