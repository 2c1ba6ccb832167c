#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "src/core/async_semaphore.h"
#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/core/task_runtime.h"
#include "src/region_translation/physical_rect.h"
#include "src/shell/window_event.h"

namespace shell {
class App;
}  // namespace shell

// The toolbar beside a live region: the webview "region-translation-toolbar"
// showing "/main-light.html?w=region-translation-toolbar&generation={g}".
// Each incarnation has a generation of its own; the page reports readiness
// for its generation; a host that fails or never gets ready is destroyed and
// built once more in the same ensure; an unrequested destruction is announced
// as "region-translation:toolbar-host-failed".
namespace velquist_lib::region_translation {

inline constexpr std::string_view toolbar_host_failed_event =
    "region-translation:toolbar-host-failed";

enum class ToolbarExpansionDirection : std::uint8_t { up, down };

struct RegionTranslationToolbarLayout {
  PhysicalRect collapsed_rect;
  PhysicalRect rect;
  std::uint32_t dpi = 96;
  std::optional<ToolbarExpansionDirection> expansion_direction;
  bool expanded = false;
};

// {expanded, expansionDirection, rect, collapsedRect, dpi}.
core::Json to_json(const RegionTranslationToolbarLayout& layout);

class RegionTranslationToolbarHostState {
 public:
  // Held for a whole ensure or destroy, so one runs at a time; a waiter is a
  // continuation on the task runtime, not a blocked thread. Made at first use.
  core::AsyncMutex& lifecycle_lock(core::TaskRuntime& runtime);
  std::atomic<std::uint64_t> generation_counter{0};
  std::atomic<std::uint64_t> current_generation{0};
  std::atomic<std::uint64_t> activity_lease_id{0};
  std::atomic<std::uint64_t> destroy_requested_generation{0};
  core::PoisonMutex<std::set<std::uint64_t>> ready_generations;
  core::PoisonMutex<std::set<std::uint64_t>> failed_generations;
  core::PoisonMutex<std::optional<RegionTranslationToolbarLayout>> layout;
  // The window that had the foreground before an open list took the keys.
  std::atomic<std::uintptr_t> keyboard_return_window{0};
  // The generation whose window-destroyed event is heard as its own: the
  // event of a destruction asked for may come after a newer host began.
  std::atomic<std::uint64_t> watched_generation{0};

 private:
  std::once_flag lifecycle_made_;
  std::unique_ptr<core::AsyncMutex> lifecycle_;
};

struct ToolbarHostReply {
  std::uint64_t generation = 0;
  bool created = false;
};

// Tasks of the app's runtime under the lifecycle lock: each step on the main
// thread is posted there and each wait (readiness, the window gone) polls
// every 25 ms for at most 5 s on the runtime's timers, so no thread waits.
// `done` is called once, on a runtime thread, unless the runtime shuts down.
void ensure_region_translation_toolbar_window(
    shell::App& app, std::function<void(core::Result<ToolbarHostReply>)> done);
void destroy_region_translation_toolbar_window(shell::App& app,
                                               std::function<void(core::Status)> done);

// Before the window runtime itself destroys the toolbar's window (at exit):
// the current generation's destruction is noted as asked for.
void mark_toolbar_destroy_requested(shell::App& app);

// Main thread. The caller's webview label decides first.
core::Result<std::uint64_t> report_region_translation_toolbar_ready(shell::App& app,
                                                                    std::string_view caller,
                                                                    std::uint64_t generation);

// Marks a current generation failed once and announces it; anything else is ignored.
void report_region_translation_toolbar_host_failure(shell::App& app, std::uint64_t generation,
                                                    std::string_view stage,
                                                    std::string_view reason);

bool is_toolbar_generation_ready(RegionTranslationToolbarHostState& state,
                                 std::uint64_t generation);

// The window events the program hears: a toolbar window gone without being
// asked for is a failure of its generation.
void handle_region_translation_toolbar_window_event(shell::App& app,
                                                    const shell::WindowEvent& event);

}  // namespace velquist_lib::region_translation
