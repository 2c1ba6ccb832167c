#include "src/window_behaviour/ocr_highlight_session.h"

namespace velquist_lib::commands::window {

bool is_ocr_highlight_session_current(OcrHighlightSessionState& state, std::uint64_t session_id) {
  auto session = state.session.lock();
  if (session.poisoned()) return false;
  return session->active && session->id == session_id && session_id > session->retired_watermark;
}

}  // namespace velquist_lib::commands::window
