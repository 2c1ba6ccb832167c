#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/window_behaviour/lifecycle_arguments.h"
#include "src/window_behaviour/light_window_geometry.h"

namespace shell {
class App;
}  // namespace shell

// The capsule growing smoothly from one frame to another: a loop paced on a
// 16 ms grid computes each frame with a smoothstep, hands it to the window
// thread and waits for its acknowledgement before the next one. One growth
// is registered at a time; a newer one, a cancel or a changed lifecycle ends
// the older with no answer, and a retarget bends the rest of the motion
// towards the new target from wherever the window is.
namespace velquist_lib::commands::window {

inline constexpr std::string_view growth_capsule_only_text =
    "guarded light-window growth only supports the shared capsule host";
inline constexpr std::string_view growth_uuid_text =
    "light-window growth requires a UUID operation id";
inline constexpr std::string_view growth_geometry_text =
    "light-window growth requires finite positive geometry";
inline constexpr std::string_view growth_duration_text =
    "light-window growth duration must not exceed 1000ms";
inline constexpr std::string_view growth_state_unavailable_text =
    "light-window growth state is unavailable";
inline constexpr std::string_view growth_no_ack_text =
    "light-window growth frame ended without an acknowledgement";
inline constexpr std::string_view growth_dispatch_prefix = "dispatch light-window growth frame: ";
inline constexpr std::chrono::milliseconds growth_frame_period{16};
inline constexpr std::uint64_t max_growth_duration_ms = 1000;

struct ActiveLightWindowGrowth {
  std::string operation_id;  // as the page sent it; compared byte for byte
  LogicalFrame target;
  std::uint64_t revision = 0;
};

// One per process.
struct LightWindowGrowthState {
  core::PoisonMutex<std::optional<ActiveLightWindowGrowth>> active;
};

enum class GrowthFrameOutcome { applied, completed, retargeted, superseded, stale };

// {x, y, width, height} (other keys ignored) or [x, y, width, height]; the
// failure text is the JSON reader's.
core::Result<LogicalFrame, std::string> read_light_window_geometry(const core::Json& value);
core::Json light_window_geometry_json(const LogicalFrame& frame);

// Label "capsule", a UUID in one of its four text forms, a finite frame with
// a positive size; the first failure's text.
core::Status validate_light_window_growth_request(std::string_view label,
                                                  std::string_view operation_id,
                                                  const LogicalFrame& geometry);

// S(t) = t^2 (3 - 2t).
double smoothstep(double t);

struct GrowthFrame {
  LogicalFrame geometry;
  double eased = 1;
};

// The frame at progress p of a segment that began at `segment_start` when
// the progress was `segment_progress`: the rest of the curve stretched so it
// still ends on the target at p = 1. A target no taller than the segment's
// start is reached at once.
GrowthFrame growth_frame_at(double progress, double segment_progress,
                            const LogicalFrame& segment_start, const LogicalFrame& target);

// What the loop needs from outside: time, the window thread and the checks.
struct GrowthLoopHooks {
  const core::Clock* clock = &core::system_clock();
  // The lifecycle (and the highlight session, when one was given) still current.
  std::function<bool()> current;
  // Hands one frame to the window thread and waits for its outcome.
  std::function<core::Result<GrowthFrameOutcome>(const LogicalFrame& frame, std::uint64_t revision,
                                                 bool final_frame)>
      send_frame;
};

struct GrowthRun {
  std::string operation_id;
  LogicalFrame from;
  std::uint64_t duration_ms = 0;
};

// Runs after a successful begin: the applied target, none when stale,
// superseded or cancelled, or an error text. Ends the registration when it
// ends stale or with an error.
core::Result<std::optional<LogicalFrame>> run_growth_loop(LightWindowGrowthState& state,
                                                          const GrowthRun& run,
                                                          const GrowthLoopHooks& hooks);

// Main thread bodies (run through the guarded dispatch by the callers).
// Begin: registers the growth when current; answers the second currency check.
core::Result<bool> begin_growth_on_window_thread(shell::App& app, LightWindowGrowthState& state,
                                                 std::string_view label,
                                                 const std::string& operation_id,
                                                 const LogicalFrame& target,
                                                 ExpectedLifecycle expected);
// One frame: checks, applies under the growth lock, answers its outcome.
core::Result<GrowthFrameOutcome> apply_growth_frame_on_window_thread(
    shell::App& app, LightWindowGrowthState& state, std::string_view label,
    const std::string& operation_id, const LogicalFrame& frame, std::uint64_t revision,
    bool final_frame, ExpectedLifecycle expected);

// Main thread: true when the id is the registered growth (its target stored,
// the revision raised when it changed); false when stale or another growth.
core::Result<bool> retarget_light_window_growth(shell::App& app, LightWindowGrowthState& state,
                                                std::string_view label,
                                                const std::string& operation_id,
                                                const LogicalFrame& target,
                                                ExpectedLifecycle expected);
// True when the id was registered and is no more.
core::Result<bool> cancel_light_window_growth(LightWindowGrowthState& state,
                                              const std::string& operation_id);

}  // namespace velquist_lib::commands::window
