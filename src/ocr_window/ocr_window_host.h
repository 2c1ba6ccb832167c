#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/ocr_window/ocr_window_host_error.h"
#include "src/ocr_window/ocr_window_host_state.h"

// The OCR result window's host ("ocr", page "/ocr"): made on demand, waited
// for until it has a live native window, bound to its label and shown; a host
// that stops working is destroyed and made again once per request, and when
// the remade host fails too the host stays unavailable until the program
// ends. Every operation runs on a blocking-pool thread and may wait there.
namespace velquist_lib::ocr_window {

inline constexpr std::chrono::milliseconds host_poll_interval{50};
inline constexpr std::chrono::milliseconds host_ready_limit{5000};
inline constexpr std::chrono::milliseconds host_destroy_limit{5000};
inline constexpr std::string_view show_lease_reason = "ocr-show";
inline constexpr std::string_view preparation_lease_reason = "ocr-preparation";
inline constexpr std::string_view default_reveal_intent = "in_app_action";

// What the host needs of the windows, the window runtime, the log and time.
// The program's ports reach the shell; tests script them.
class OcrHostPorts {
 public:
  virtual ~OcrHostPorts() = default;

  virtual bool window_exists() = 0;
  // Makes the host window or adopts the existing one: whether it was made.
  virtual core::Result<bool> build_or_adopt() = 0;
  // A native handle that is a live window.
  virtual core::Status validate_hwnd() = 0;
  virtual core::Status read_native_handle() = 0;
  virtual core::Status apply_native_material() = 0;
  virtual core::Status bind_host() = 0;
  virtual void clear_host_binding() = 0;
  // The focus handler of a new host; a failure is ignored.
  virtual void install_focus_handler() = 0;
  virtual core::Status destroy_window() = 0;
  virtual core::Status show_with_lifecycle(std::string_view reveal_intent) = 0;
  // Tells the window runtime the host is no longer what it shows.
  virtual void forget_after_failed_show() = 0;

  virtual core::Result<std::uint64_t> begin_activity_lease(std::string_view reason) = 0;
  virtual core::Status finish_activity_lease(std::uint64_t lease_id) = 0;

  virtual void record_memory_phase(std::string_view phase) = 0;
  virtual void schedule_memory_phase(std::string phase, std::chrono::milliseconds delay) = 0;

  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// Makes or adopts the host, waits up to 5 s for its native window, gives a
// new one its material, binds the label and, for a new one, its focus
// handler. The answer: whether the host was made.
core::Result<bool, HostStepFailure> ensure_ocr_window_host(OcrHostPorts& ports);

// Unbinds, destroys the host and waits up to 5 s for it to be gone.
core::Result<void, HostStepFailure> rebuild_ocr_window_host(OcrHostPorts& ports);

struct OcrShowAnswer {
  bool reused = false;
};

// Under the host lock: the Current attempt, then once rebuilt the Recreated
// one. `prepared_created`: the preparation this show follows made the host.
core::Result<OcrShowAnswer, OcrWindowHostError> show_ocr_window_host(OcrWindowHostState& state,
                                                                     OcrHostPorts& ports,
                                                                     std::string_view reveal_intent,
                                                                     bool prepared_created);

// The same attempts without the show: whether the host was made.
core::Result<bool, OcrWindowHostError> prepare_ocr_window_host(OcrWindowHostState& state,
                                                               OcrHostPorts& ports);

// show_ocr_window: under the preparation's lease when `lease_id` names one
// this host handed out, else under a lease of its own; the lease is given
// back before the answer either way. An id the host did not hand out is
// never finished here: it may be another window's lease.
core::Result<OcrShowAnswer, OcrWindowHostError> run_show_ocr_window(
    OcrWindowHostState& state, OcrHostPorts& ports, std::string_view reveal_intent,
    std::optional<std::uint64_t> lease_id);

// ensure_ocr_window: a lease held for the page until its show or its
// finish_ocr_window_preparation; on failure the lease is given back.
core::Result<std::uint64_t, OcrWindowHostError> run_ensure_ocr_window(OcrWindowHostState& state,
                                                                      OcrHostPorts& ports);

// Removes the preparation and finishes its lease; an id the host did not
// hand out is left alone. A refused finish is logged.
void release_ocr_preparation_activity(OcrWindowHostState& state, OcrHostPorts& ports,
                                      std::uint64_t lease_id);

}  // namespace velquist_lib::ocr_window
