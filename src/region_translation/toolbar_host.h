#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/region_translation/physical_rect.h"
#include "src/shell/app.h"
#include "src/shell/window_event.h"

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
  // Held for a whole ensure or destroy, so one runs at a time.
  std::mutex lifecycle_lock;
  std::atomic<std::uint64_t> generation_counter{0};
  std::atomic<std::uint64_t> current_generation{0};
  std::atomic<std::uint64_t> activity_lease_id{0};
  std::atomic<std::uint64_t> destroy_requested_generation{0};
  core::PoisonMutex<std::set<std::uint64_t>> ready_generations;
  core::PoisonMutex<std::set<std::uint64_t>> failed_generations;
  core::PoisonMutex<std::optional<RegionTranslationToolbarLayout>> layout;
  // The window that had the foreground before an open list took the keys.
  std::atomic<std::uintptr_t> keyboard_return_window{0};
};

struct ToolbarHostReply {
  std::uint64_t generation = 0;
  bool created = false;
};

// Blocking: waits on the main thread's answers and polls readiness every
// 25 ms for at most 5 s; never call it on the main thread.
core::Result<ToolbarHostReply> ensure_region_translation_toolbar_window(shell::App& app);
core::Status destroy_region_translation_toolbar_window(shell::App& app);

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
