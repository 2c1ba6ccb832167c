#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/ocr_window/ocr_window_host.h"

namespace shell {
class App;
}  // namespace shell

// The OCR result window's host on the running program: its window through
// the shell and the window runtime, its state, its pin and auto-hide.
namespace velquist_lib::ocr_window {

// Blocking-pool thread (they wait for the main thread and the host).
core::Result<OcrShowAnswer, OcrWindowHostError> show_ocr_window(
    shell::App& app, std::string_view reveal_intent, std::optional<std::uint64_t> lease_id);
core::Result<std::uint64_t, OcrWindowHostError> ensure_ocr_window(shell::App& app);

// Any thread.
void finish_ocr_window_preparation(shell::App& app, std::uint64_t lease_id);

struct OcrWindowHostStatus {
  std::optional<std::string> host_label;  // only when ready
  bool present = false;
  bool ready = false;
  bool visible = false;
};
// {hostLabel, present, ready, visible}.
void to_json(core::Json& json, const OcrWindowHostStatus& status);

// Main thread.
OcrWindowHostStatus read_ocr_window_host_state(shell::App& app);

// Main thread: the pin in memory at once (a hide about to happen no longer
// does), then in the settings; a failed write is logged, never returned.
// Without the settings store nothing is written.
void set_ocr_pinned(shell::App& app, bool pinned,
                    const commands::client_kv_store::ClientKvStoreCommandContext* settings);

// The readiness test of the host's window: a native window that is a live one.
// Fails with the handle's text or "native OCR window HWND is not valid".
core::Status validate_ocr_window_hwnd(shell::App& app, std::string_view label);

}  // namespace velquist_lib::ocr_window
