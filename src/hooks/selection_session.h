#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/hooks/desktop_helpers.h"
#include "src/hooks/gesture_state_machine.h"
#include "src/hooks/input_continuity.h"

// A selection session follows one left press until its release, gathers the
// evidence that text is being selected (the I-beam, other cursor shapes, the
// drag threshold) and decides on release whether it is a selection the
// pipeline should capture.
namespace velquist_lib::hooks {

enum class SelectionSessionKind { double_click, drag_select, shift_click_select };
std::string_view selection_session_kind_text(SelectionSessionKind kind);

inline constexpr std::chrono::milliseconds session_timeout{5000};
inline constexpr std::chrono::milliseconds session_cleanup_age{5001};
inline constexpr std::size_t max_cursor_shape_candidates = 4;

enum class PointerCaptureKind { not_observed, no_capture, captured, query_failed };
struct PointerCaptureObservation {
  PointerCaptureKind kind = PointerCaptureKind::not_observed;
  WindowIdentity captured{};
  std::string stage;  // query_failed: "source-window", "source-thread-id", "gui-thread-info"
  std::uint32_t error_code = 0;
};

struct SelectionSessionTrigger {
  std::optional<std::uint64_t> uia_revision;
  std::vector<std::uintptr_t> cursor_shape_candidates;
  std::optional<std::string> uia_text;
  std::uint64_t session_id = 0;
  // The press the mouse hook tracked when it submitted the session (0: none).
  std::uint64_t mouse_seq = 0;
  platform::Point anchor{};
  platform::Point press{};
  platform::Point release{};
  platform::Hwnd source_window{};
  platform::ProcessId source_process_id = 0;
  std::uint64_t elapsed_ms = 0;
  std::optional<platform::Point> uia_event_point;
  bool system_text_cursor_evidence = false;
  bool has_text_evidence = false;
  bool requires_text_probe = false;
  SelectionSessionKind kind = SelectionSessionKind::drag_select;
  std::string reason;  // "session-submitted", "session-submitted-outside-source-window"
};

core::Json to_json(const SelectionSessionTrigger& trigger);

struct SelectionSubmitResult {
  std::optional<SelectionSessionTrigger> trigger;
  std::optional<std::string> rejected;  // the reason
  bool nothing() const { return !trigger && !rejected; }
};

// What goes to the selection pipeline: a trigger name, its data, the epoch
// the hook saw the input at and an input sequence number.
struct PointerTrigger {
  std::string name;
  core::Json data;
  std::uint64_t input_epoch = 0;
  std::uint64_t input_sequence = 0;
};

// One cursor reading at a point: the I-beam, another shape, or nothing.
struct CursorSample {
  bool present = false;
  bool text_cursor = false;
  std::uintptr_t handle = 0;
};
CursorSample read_cursor_shape();

// A status change of a session, for tests and the diagnostics.
struct SessionTransition {
  std::uint64_t session_id = 0;
  std::string status;
  std::string reason;
};

// Where a UI Automation text went: into the active session, or after the
// last commit (late), or nowhere.
struct UiaTextEvidenceOutcome {
  enum class Kind { none, recorded, late };
  Kind kind = Kind::none;
  SelectionSessionKind session_kind = SelectionSessionKind::drag_select;
  std::uint64_t session_id = 0;
  std::uint64_t revision = 0;  // the evidence or late-evidence revision
};
inline constexpr std::chrono::milliseconds late_uia_evidence_window{800};

class SelectionSessionManager {
 public:
  using PointerTriggerSink = std::function<void(PointerTrigger)>;

  explicit SelectionSessionManager(InputContinuity& continuity);

  void begin(std::uint64_t epoch, MonotonicInstant now, SelectionSessionKind kind,
             platform::Point press, bool started_with_text_cursor, WindowIdentity source);
  void record_cursor_sample(std::uint64_t epoch, platform::Point point, const CursorSample& sample);
  void record_text_cursor_evidence(std::uint64_t epoch, platform::Point point);
  void record_cursor_shape_candidate(std::uint64_t epoch, std::uintptr_t handle);
  void mark_drag_threshold_met(std::uint64_t epoch);
  // The text UI Automation reported as selected by `sender` (trimmed, not
  // empty): the evidence of the active session from that window while it is
  // at most 5000 ms old, else a late report of the last commit within 800 ms.
  UiaTextEvidenceOutcome record_uia_text_evidence(std::uint64_t epoch, MonotonicInstant now,
                                                  platform::Point cursor,
                                                  const WindowIdentity& sender, std::string text);
  std::optional<WindowIdentity> active_session_source(std::uint64_t epoch);
  SelectionSubmitResult submit(std::uint64_t epoch, MonotonicInstant release_instant,
                               platform::Point release, const WindowIdentity& release_window,
                               const PointerCaptureObservation& capture);
  void cancel_on_long_press(std::uint64_t epoch);
  // Continuity closed: the active session is cancelled, the last submitted forgotten.
  void reset_for_continuity();
  // The expiry tick: a session pressed 5001 ms or more ago is rejected.
  void expire_stale(MonotonicInstant now);

  bool has_active_session();
  std::optional<std::uint64_t> last_submitted_session_id();
  std::vector<SessionTransition> transitions();

  void set_pointer_trigger_sink(PointerTriggerSink sink);
  // Numbers and sends a pointer trigger when the epoch is still current.
  void send_pointer_trigger(std::uint64_t epoch, std::string name, core::Json data);

 private:
  struct Session {
    WindowIdentity source;
    MonotonicInstant press_instant{};
    std::uint64_t session_id = 0;
    platform::Point press{};
    SelectionSessionKind kind = SelectionSessionKind::drag_select;
    bool started_with_text_cursor = false;
    bool text_cursor_evidence = false;
    std::optional<platform::Point> text_cursor_point;
    bool drag_threshold_met = false;
    std::vector<std::uintptr_t> candidates;
    std::optional<std::string> uia_text;
    std::uint64_t uia_revision = 0;
    std::optional<platform::Point> uia_event_point;
  };
  struct LastSubmitted {
    WindowIdentity source;
    MonotonicInstant submitted{};
    std::uint64_t session_id = 0;
    std::uint64_t uia_revision = 0;
    SelectionSessionKind kind = SelectionSessionKind::drag_select;
    std::uint64_t late_revision = 0;
  };
  void note(std::uint64_t session_id, std::string status, std::string reason);

  InputContinuity& continuity_;
  // Guards everything below.
  std::mutex mutex_;
  std::optional<Session> active_;
  std::optional<LastSubmitted> last_submitted_;
  std::uint64_t next_session_id_ = 1;
  std::vector<SessionTransition> transitions_;
  std::mutex sink_mutex_;
  PointerTriggerSink sink_;  // guarded by sink_mutex_
};

// GetGUIThreadInfo's capture window of the source's thread.
PointerCaptureObservation query_source_pointer_capture(const WindowIdentity& source);

}  // namespace velquist_lib::hooks
