#pragma once

#include <cstdint>

#include "src/core/poison_mutex.h"

// Whether an OCR word-highlight session is still the current one, for the
// light-window animations that belong to it. The highlight overlay owns the
// record and updates it as sessions start and end.
namespace velquist_lib::commands::window {

struct OcrHighlightSession {
  bool active = false;
  std::uint64_t id = 0;
  std::uint64_t retired_watermark = 0;  // every id up to it has ended
};

struct OcrHighlightSessionState {
  core::PoisonMutex<OcrHighlightSession> session;
};

// Active, the same id, and above the watermark; false on a poisoned lock.
bool is_ocr_highlight_session_current(OcrHighlightSessionState& state, std::uint64_t session_id);

}  // namespace velquist_lib::commands::window
