#include "src/selection_capture/point_uia_probe.h"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "src/core/channel.h"
#include "src/core/thread.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/capture_stage.h"

namespace velquist_lib::selection_capture {

namespace {

using runtime_logging::SemanticLogKind;
constexpr std::string_view spawn_failure_kind = "thread-spawn-failed";
constexpr std::string_view disconnected_kind = "channel-disconnected";
constexpr std::string_view disconnected_message = "point UIA worker exited without a result";
constexpr std::string_view opaque_fault_message = "point UIA worker fault carried no message";

struct Window {
  platform::Hwnd root;
  platform::ProcessId pid = 0;
};

Window window_of(platform::Hwnd hwnd) {
  if (!hwnd) return {};
  platform::Hwnd root = platform::get_ancestor(hwnd, platform::ga::root);
  if (!root) root = hwnd;
  platform::ProcessId pid = 0;
  (void)platform::get_window_thread_process_id(hwnd, &pid);
  return Window{root, pid};
}

std::string signed_hwnd(platform::Hwnd hwnd) {
  return std::to_string(static_cast<std::int64_t>(hwnd.value));
}

std::string optional_text(const std::optional<std::string>& value) {
  return value ? "Some(" + *value + ")" : std::string("None");
}

struct ChainEntry {
  std::string label;
  std::shared_ptr<platform::UiaElement> element;
};

// The selection's own window, when the probe knows it.
struct Restriction {
  platform::Hwnd source_root;
  platform::ProcessId source_pid = 0;
};

bool belongs_to_source(const std::optional<Restriction>& restriction,
                       platform::UiaElement& element) {
  if (!restriction) return true;
  auto native = element.current_native_window_handle();
  // Windowless elements (document and browser views) belong to their host.
  if (!native || !*native) return true;
  const Window window = window_of(*native);
  return window.pid != 0 && restriction->source_pid != 0 && window.root == restriction->source_root;
}

struct PointCompleted {
  UiaSelectionReadResult result;
};
struct PointPanicked {
  PointProbeCause cause;
};
struct PointProbeWorkerMessage {
  std::chrono::steady_clock::time_point finished_at;
  std::variant<PointCompleted, PointPanicked> body;
};

// Clears the busy flag when the run and every worker it started let go.
class PointProbeGuard {
 public:
  PointProbeGuard(std::shared_ptr<void> owner, std::atomic<bool>& busy)
      : owner_(std::move(owner)), busy_(busy) {}
  ~PointProbeGuard() { busy_.store(false); }
  PointProbeGuard(const PointProbeGuard&) = delete;
  PointProbeGuard& operator=(const PointProbeGuard&) = delete;

 private:
  std::shared_ptr<void> owner_;  // keeps the flag alive
  std::atomic<bool>& busy_;
};

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

UiaSelectionReadResult probe_uia_point_surface(const std::vector<platform::Point>& points,
                                               std::optional<platform::Hwnd> source_window,
                                               std::optional<platform::ProcessId> expected_pid,
                                               UiaApartment apartment, SelectionLog& log,
                                               const CreateAutomation& create_automation) {
  const std::string_view model = uia_apartment_text(apartment);
  auto hot = [&](auto&& format) {
    log_line(log, SemanticLogKind::hot_path, clipboard_log_target, format);
  };
  const std::optional<std::string> expected_text =
      expected_pid ? std::optional<std::string>(std::to_string(*expected_pid)) : std::nullopt;
  const std::optional<std::string> source_text =
      source_window ? std::optional<std::string>(signed_hwnd(*source_window)) : std::nullopt;

  std::optional<Restriction> restriction;
  if (source_window && *source_window) {
    const Window source = window_of(*source_window);
    restriction = Restriction{source.root, source.pid};
    if (expected_pid && *expected_pid != 0 && source.pid != *expected_pid) {
      hot([&] {
        return fmt::format(
            "UIA-point-surface [{}]: source root identity changed hwnd={} expectedPid={} "
            "observedPid={}",
            model, signed_hwnd(*source_window), optional_text(expected_text), source.pid);
      });
      return {};
    }
  }

  (void)platform::co_initialize_ex(apartment == UiaApartment::mta
                                       ? platform::coinit::multithreaded
                                       : platform::coinit::apartmentthreaded);
  auto automation = create_automation ? create_automation() : platform::create_uia_automation();
  if (!automation || !*automation) return {};
  // The automation object is its own raw view walker here.
  platform::UiaAutomation& walker = **automation;
  const bool diagnostics = log.enabled(SemanticLogKind::step, clipboard_log_target);

  std::vector<ChainEntry> diagnostic_list;
  auto finish = [&](UiaSelectionReadResult result, const ChainEntry* winner) {
    std::vector<UiaCapabilitySnapshot> snapshots;
    for (auto& entry : diagnostic_list)
      snapshots.push_back(snapshot_uia_capabilities(entry.label, model, *entry.element));
    if (diagnostics && winner != nullptr &&
        std::ranges::none_of(diagnostic_list, [&](const ChainEntry& entry) {
          return entry.label == winner->label;
        })) {
      snapshots.push_back(snapshot_uia_capabilities(winner->label, model, *winner->element));
    }
    return merge_uia_capability_snapshots(std::move(result), std::move(snapshots));
  };

  for (std::size_t i = 0; i < points.size(); ++i) {
    const platform::Point point = points[i];
    const Window under = window_of(platform::window_from_point(point));
    if (restriction && (!under.root || under.pid == 0 || restriction->source_pid == 0 ||
                        under.root != restriction->source_root)) {
      hot([&] {
        return fmt::format(
            "UIA-point-surface [{}/point-{}]: skipped root={} pid={} expectedRoot={} "
            "expectedPid={}",
            model, i, signed_hwnd(under.root), under.pid, optional_text(source_text),
            optional_text(expected_text));
      });
      continue;
    }
    auto element = walker.element_from_point(point);
    if (!element || !*element) {
      hot([&] {
        return fmt::format("UIA-point-surface [{}/point-{}]: ElementFromPoint failed", model, i);
      });
      continue;
    }
    std::vector<ChainEntry> chain;
    chain.push_back(ChainEntry{fmt::format("point-{}", i), std::move(*element)});
    while (chain.size() < point_probe_chain_length) {
      auto parent = walker.get_parent_element(*chain.back().element);
      if (!parent || !*parent) break;
      chain.push_back(
          ChainEntry{fmt::format("point-{}/parent-{}", i, chain.size()), std::move(*parent)});
    }
    if (diagnostics) {
      const ChainEntry* representative = &chain.front();
      if (restriction) {
        for (const auto& entry : chain) {
          if (belongs_to_source(restriction, *entry.element)) {
            representative = &entry;
            break;
          }
        }
      }
      diagnostic_list.push_back(*representative);
    }

    bool vetoed = false;
    for (const auto& entry : chain) {
      if (!belongs_to_source(restriction, *entry.element)) continue;
      const std::int32_t ct = entry.element->current_control_type().value_or(-1);
      if (is_interactive_selection_control(ct)) {
        hot([&] {
          return fmt::format(
              "UIA-point-surface [{}/{}]: skipped interactive selection control ct={}", model,
              entry.label, ct);
        });
        vetoed = true;
        break;
      }
    }
    if (vetoed) continue;

    for (const auto& entry : chain) {
      if (!belongs_to_source(restriction, *entry.element)) {
        const platform::ProcessId pid = entry.element->current_process_id().value_or(0);
        hot([&] {
          return fmt::format(
              "UIA-point-surface [{}/{}]: skipped pid={} expectedRoot={} expectedPid={}", model,
              entry.label, pid, optional_text(source_text), optional_text(expected_text));
        });
        continue;
      }
      auto read =
          read_uia_selection_text(*entry.element, model, entry.label, true, std::nullopt, log);
      if (read.usable()) return finish(std::move(read), &entry);
    }
  }
  return finish({}, nullptr);
}

PointUiaProbe::PointUiaProbe(PointUiaProbeOptions options)
    : log_(options.log ? *options.log : semantic_selection_log()),
      options_(std::move(options)),
      shared_(std::make_shared<Shared>()) {
  if (!options_.spawn_worker) {
    options_.spawn_worker = [](std::function<void()> body) -> core::Result<void, core::OsError> {
      auto thread = core::spawn_named_thread("point-uia-probe", std::move(body));
      if (!thread) return std::unexpected(thread.error());
      return {};  // the handle drops here: the worker runs on alone
    };
  }
}

PointProbeRun PointUiaProbe::run_point_surface_probe(
    const std::vector<platform::Point>& points, std::optional<platform::Hwnd> source_window,
    std::optional<platform::ProcessId> expected_pid) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + options_.budget;
  PointProbeRun run;
  std::optional<PointProbeOutcome> final_outcome;
  bool expected = false;
  if (!shared_->busy.compare_exchange_strong(expected, true)) {
    run.report.outcome = PointProbeOutcome::busy;
    run.report.elapsed_ms = whole_ms_since(start);
    return run;
  }
  auto guard = std::make_shared<PointProbeGuard>(shared_, shared_->busy);

  for (const UiaApartment apartment : {UiaApartment::sta, UiaApartment::mta}) {
    if (std::chrono::steady_clock::now() >= deadline) {
      final_outcome = PointProbeOutcome::timeout;
      break;
    }
    PointProbeAttempt attempt;
    attempt.apartment = std::string(uia_apartment_text(apartment));
    auto ends = core::channel<PointProbeWorkerMessage>();
    auto body = [sender = std::move(ends.sender), worker_guard = guard, points, source_window,
                 expected_pid, apartment, create = options_.create_automation,
                 &log = log_]() mutable {
      PointProbeWorkerMessage message;
      try {
        auto result =
            probe_uia_point_surface(points, source_window, expected_pid, apartment, log, create);
        result.text = sanitize_captured_text(result.text);
        message.body = PointCompleted{std::move(result)};
      } catch (const std::exception& fault) {
        message.body = PointPanicked{
            PointProbeCause{"panic::String", sanitize_probe_message(fault.what()), std::nullopt}};
      } catch (...) {
        message.body = PointPanicked{PointProbeCause{
            "panic::opaque-payload", std::string(opaque_fault_message), std::nullopt}};
      }
      message.finished_at = std::chrono::steady_clock::now();
      (void)sender.send(std::move(message));  // a run that stopped waiting is gone: ignored
      sender.close();
      worker_guard.reset();
    };
    if (auto spawned = options_.spawn_worker(std::move(body)); !spawned) {
      attempt.outcome = PointProbeOutcome::spawn_failure;
      attempt.cause = PointProbeCause{std::string(spawn_failure_kind),
                                      sanitize_probe_message(spawned.error().text()),
                                      static_cast<std::int32_t>(spawned.error().code)};
      run.report.attempts.push_back(std::move(attempt));
      break;
    }
    auto received = ends.receiver.recv_until(deadline);
    if (!received) {
      if (received.error() == core::RecvTimeoutError::timed_out) {
        attempt.outcome = PointProbeOutcome::timeout;
      } else {
        attempt.outcome = PointProbeOutcome::worker_disconnected;
        attempt.cause = PointProbeCause{std::string(disconnected_kind),
                                        std::string(disconnected_message), std::nullopt};
      }
      run.report.attempts.push_back(std::move(attempt));
      break;
    }
    if (received->finished_at > deadline) {
      attempt.outcome = PointProbeOutcome::timeout;
      run.report.attempts.push_back(std::move(attempt));
      break;
    }
    if (auto* panicked = std::get_if<PointPanicked>(&received->body)) {
      attempt.outcome = PointProbeOutcome::panic;
      attempt.cause = std::move(panicked->cause);
      run.report.attempts.push_back(std::move(attempt));
      run.read = {};
      continue;
    }
    auto& result = std::get<PointCompleted>(received->body).result;
    attempt.outcome = result.text           ? PointProbeOutcome::text
                      : result.text_surface ? PointProbeOutcome::text_surface
                                            : PointProbeOutcome::miss;
    run.report.attempts.push_back(std::move(attempt));
    // Only the read that ends the run counts; an earlier miss is not carried over.
    run.read = std::move(result);
    if (run.report.attempts.back().outcome != PointProbeOutcome::miss) break;
  }
  guard.reset();
  run.report.outcome = final_outcome                 ? *final_outcome
                       : run.report.attempts.empty() ? PointProbeOutcome::miss
                                                     : run.report.attempts.back().outcome;
  const PointProbeOutcome outcome = run.report.outcome;
  if (outcome != PointProbeOutcome::text && outcome != PointProbeOutcome::text_surface &&
      outcome != PointProbeOutcome::miss) {
    run.read = {};
  }
  run.report.elapsed_ms = whole_ms_since(start);
  return run;
}

}  // namespace velquist_lib::selection_capture
