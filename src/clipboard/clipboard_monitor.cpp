#include "src/clipboard/clipboard_monitor.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "src/clipboard/clipboard_operation.h"
#include "src/core/thread.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::commands::clipboard {

namespace {

using runtime_logging::SemanticLogKind;
using selection_capture::scalar_count;
using selection_capture::SelectionLog;

void write(SelectionLog& log, SemanticLogKind kind, std::string text) {
  selection_capture::log_line(log, kind, clipboard_log_target,
                              [&] { return "[clipboard-monitor] " + text; });
}

std::uint64_t unix_ms(const core::Clock& clock) {
  const std::int64_t now = clock.unix_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

std::atomic<std::uint64_t>& clipboard_monitor_suppress_until_ms() {
  // Process-wide as the clipboard lock is: a simulated copy changes the session's one clipboard.
  static std::atomic<std::uint64_t> until{0};
  return until;
}

void suppress_clipboard_monitor_for_simulated_copy(const core::Clock& clock) {
  clipboard_monitor_suppress_until_ms().store(
      unix_ms(clock) + static_cast<std::uint64_t>(clipboard_monitor_suppression.count()));
}

// What one watcher thread owns from its start to its end.
struct ClipboardMonitor::Watcher {
  ClipboardMonitorOptions options;
  ClipboardChangedEmit emit;
  std::optional<std::string> initial_text;
  core::Receiver<Stop> stop;
  core::Sender<Stop> keep_open;  // the watcher's own end: only a handle's message stops it
};

ClipboardMonitor::ClipboardMonitor(ClipboardMonitorOptions options)
    : options_(std::move(options)),
      log_(options_.log ? *options_.log : selection_capture::semantic_selection_log()),
      clock_(options_.clock ? *options_.clock : core::system_clock()),
      shared_(std::make_shared<Shared>()) {
  options_.log = &log_;
  options_.clock = &clock_;
  if (!options_.create_notifier)
    options_.create_notifier = [] { return create_clipboard_change_notifier(); };
  if (!options_.spawn_watcher) {
    options_.spawn_watcher = [](std::function<void()> body) -> core::Status {
      // Unnamed, as the system's own threads are; the handle drops: detached.
      auto thread = core::spawn_named_thread("", std::move(body));
      if (!thread) return core::fail(thread.error().text());
      return {};
    };
  }
}

ClipboardMonitor::~ClipboardMonitor() {
  stop();
  std::unique_lock lock(shared_->live_mutex);
  (void)shared_->live_changed.wait_for(lock, clipboard_watcher_end_wait,
                                       [&] { return shared_->live_watchers == 0; });
}

void ClipboardMonitor::Shared::watcher_ended() {
  {
    std::lock_guard lock(live_mutex);
    --live_watchers;
  }
  live_changed.notify_all();
}

bool ClipboardMonitor::running() {
  auto slot = shared_->monitor.lock();
  return slot->shutdown != nullptr;
}

std::optional<std::string> ClipboardMonitor::read_initial_text() {
  ClipboardOperation operation =
      begin_clipboard_operation(clipboard_source::monitor_initial_read, options_.trace);
  std::optional<std::string> text;
  if (auto guard = acquire_clipboard_lock(operation, *options_.lock)) {
    // The access layer needs no reader context; its two stages frame nothing.
    log_clipboard_operation_stage(operation, clipboard_stage::context_create_call_start);
    log_clipboard_operation_stage(operation, clipboard_stage::context_create_call_returned);
    log_clipboard_operation_stage(operation, clipboard_stage::clipboard_call_start);
    auto read = read_clipboard_text(*options_.pause_clock);
    log_clipboard_operation_stage(operation, clipboard_stage::clipboard_call_returned);
    if (read && !read->empty()) text = std::move(*read);
  }
  finish_clipboard_operation(std::move(operation), text ? clipboard_outcome::text_present
                                                        : clipboard_outcome::empty_or_error);
  return text;
}

core::Status ClipboardMonitor::start(ClipboardChangedEmit emit) {
  write(log_, SemanticLogKind::step, "start_clipboard_monitor invoked");
  auto slot = shared_->monitor.lock_or_fail("Monitor lock poisoned: " +
                                            std::string(core::poisoned_lock_text));
  if (!slot) return core::fail(std::move(slot).error());
  if ((*slot)->shutdown) {
    write(log_, SemanticLogKind::step, "already running, returning Ok");
    return {};
  }
  std::optional<std::string> initial = read_initial_text();
  write(log_, SemanticLogKind::step,
        "initial clipboard text: " +
            (initial ? fmt::format("{} chars", scalar_count(*initial)) : std::string("none")));

  auto stop = core::channel<Stop>();
  auto watcher = std::make_shared<Watcher>(Watcher{options_, std::move(emit), std::move(initial),
                                                   std::move(stop.receiver), stop.sender});
  // Built in place: a moved or copied handle would send its stop on the way.
  (*slot)->shutdown = std::make_unique<ShutdownHandle>();
  (*slot)->shutdown->sender = std::move(stop.sender);
  const std::uint64_t generation = shared_->generation.fetch_add(1) + 1;
  {
    std::lock_guard lock(shared_->live_mutex);
    ++shared_->live_watchers;
  }
  auto spawned = options_.spawn_watcher([shared = shared_, watcher, generation]() mutable {
    run_watcher(std::move(shared), std::move(watcher), generation);
  });
  if (!spawned) {
    // No watcher will ever empty the slot: leave it empty, so a later start can try again.
    (*slot)->shutdown.reset();
    shared_->watcher_ended();
    write(log_, SemanticLogKind::terminal_failure,
          "starting the watcher thread failed: " + spawned.error());
    return core::fail("Failed to start clipboard watcher: " + spawned.error());
  }
  write(log_, SemanticLogKind::lifecycle,
        fmt::format("start_clipboard_monitor returning Ok (gen={})", generation));
  return {};
}

void ClipboardMonitor::stop() {
  write(log_, SemanticLogKind::step, "stop_clipboard_monitor invoked");
  auto slot = shared_->monitor.lock_or_fail(core::poisoned_lock_text);
  if (!slot) {
    write(log_, SemanticLogKind::terminal_failure, "stop: lock poisoned: " + slot.error());
    return;
  }
  // Dropping the handle sends the stop; nobody waits for the watcher.
  std::unique_ptr<ShutdownHandle> taken = std::move((*slot)->shutdown);
  const bool had_shutdown = taken != nullptr;
  taken.reset();
  write(log_, SemanticLogKind::lifecycle,
        fmt::format("stop complete (had_shutdown={})", had_shutdown));
}

void ClipboardMonitor::run_watcher(std::shared_ptr<Shared> shared, std::shared_ptr<Watcher> watcher,
                                   std::uint64_t generation) {
  ClipboardMonitorOptions& options = watcher->options;
  SelectionLog& log = *options.log;
  write(log, SemanticLogKind::lifecycle,
        fmt::format("watcher thread started (gen={})", generation));

  auto handle_change = [&] {
    write(log, SemanticLogKind::step, "change handler fired");
    if (unix_ms(*options.clock) < options.suppress_until_ms->load()) {
      write(log, SemanticLogKind::step, "suppressed (simulate_copy in progress), skipping");
      return;
    }
    ClipboardOperation operation =
        begin_clipboard_operation(clipboard_source::monitor_read_text, options.trace);
    auto guard = acquire_clipboard_lock(operation, *options.lock);
    if (!guard) {
      write(log, SemanticLogKind::terminal_failure,
            "clipboard lock poisoned: " + std::string(core::poisoned_lock_text));
      return;  // the operation is dropped unfinished: logged as abandoned
    }
    log_clipboard_operation_stage(operation, clipboard_stage::clipboard_call_start);
    auto read = read_clipboard_text(*options.pause_clock);
    log_clipboard_operation_stage(operation, clipboard_stage::clipboard_call_returned);
    { auto released = std::move(*guard); }
    if (!read) {
      write(log, SemanticLogKind::terminal_failure,
            "read text failed: " + clipboard_access_display_text(read.error()));
      return;
    }
    finish_clipboard_operation(std::move(operation), clipboard_outcome::ok);
    if (read->empty()) {
      write(log, SemanticLogKind::step, "empty text, skipping emit");
      return;
    }
    std::optional<std::string> initial = std::exchange(watcher->initial_text, std::nullopt);
    if (initial && *initial == *read) {
      write(log, SemanticLogKind::step, "skip: first event matches initial clipboard text");
      return;
    }
    const std::size_t chars = scalar_count(*read);
    core::Json payload = core::Json::object();
    payload["text"] = std::move(*read);
    if (auto sent =
            watcher->emit ? watcher->emit(payload) : core::Status(core::fail("no application"));
        !sent) {
      write(log, SemanticLogKind::terminal_failure, "emit failed: " + sent.error());
      return;
    }
    write(log, SemanticLogKind::step, fmt::format("emit OK ({} chars)", chars));
  };

  auto notifier = options.create_notifier();
  if (!notifier) {
    // The slot is emptied below as at any other end, so a later start is not
    // answered "already running" by a watcher that never watched.
    write(log, SemanticLogKind::terminal_failure,
          "creating the clipboard change notifier failed: " + notifier.error());
  } else {
    for (;;) {
      if (watcher->stop.try_recv()) break;
      auto pending = (*notifier)->take_pending();
      if (!pending) break;
      if (!*pending) {
        options.pause_clock->sleep_for(clipboard_watch_idle_pause);
        continue;
      }
      handle_change();
    }
    notifier->reset();
  }
  write(log, SemanticLogKind::lifecycle, fmt::format("watcher thread exited (gen={})", generation));
  {
    auto slot = shared->monitor.lock();
    // A newer watcher owns the slot when the generation moved on.
    if (!slot.poisoned() && shared->generation.load() == generation) slot->shutdown.reset();
  }
  watcher.reset();
  shared->watcher_ended();
}

}  // namespace velquist_lib::commands::clipboard
