#include "src/application_window_runtime/capsule_focus_boundary.h"

#include <fmt/format.h>

#include "src/application_window_runtime/window_runtime_log.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;
using platform::Hwnd;
using platform::LResult;

namespace {

constexpr std::string_view line_head = "[capsule-focus-boundary]";

bool in_root_tree(Hwnd root, Hwnd target) {
  if (!root || !target) return false;
  return target == root || platform::is_child(root, target);
}

std::string_view hook_code_name(std::int32_t code) {
  if (code == platform::hcbt::setfocus) return "set-focus";
  if (code == platform::hcbt::activate) return "activate";
  return "unknown";
}

std::string_view target_relation(Hwnd root, Hwnd target) {
  if (!root || !target) return "other";
  if (target == root) return "root";
  return platform::is_child(root, target) ? "descendant" : "other";
}

LResult refuse(CapsuleFocusBoundary::Shared& shared, std::int32_t code, Hwnd target) {
  shared.last_hook_code.store(code);
  shared.last_target.store(target.value);
  shared.blocked_total.fetch_add(1);
  if (!shared.report_pending.exchange(true)) {
    const std::uint32_t message = shared.report_message.load();
    const Hwnd root{shared.root.load()};
    // A report that cannot be posted is tried again at the next refusal.
    if (message == 0 || !platform::post_message(root, message, 0, 0))
      shared.report_pending.store(false);
  }
  return 1;
}

}  // namespace

std::string capsule_hwnd_text(Hwnd hwnd) {
  return std::to_string(static_cast<std::intptr_t>(hwnd.value));
}

LResult capsule_focus_hook_proc(CapsuleFocusBoundary::Shared& shared, std::int32_t code,
                                platform::WParam wparam, platform::LParam lparam) {
  if (code < 0) return platform::call_next_hook_ex(platform::Hhook{}, code, wparam, lparam);
  if (code != platform::hcbt::setfocus && code != platform::hcbt::activate) return 0;
  const Hwnd target{static_cast<std::uintptr_t>(wparam)};
  const Hwnd root{shared.root.load()};
  if (!in_root_tree(root, target)) return 0;
  if (code == platform::hcbt::activate && lparam != 0) {
    const auto* activation = reinterpret_cast<const platform::CbtActivateStruct*>(lparam);
    Hwnd previous = activation->active;
    if (previous) {
      const Hwnd ancestor = platform::get_ancestor(previous, platform::ga::root);
      if (ancestor) previous = ancestor;
    }
    shared.previous_active_root.store(previous.value);
  }
  if (shared.keyboard_activation_allowed.load()) return 0;
  return refuse(shared, code, target);
}

CapsuleFocusBoundary::CapsuleFocusBoundary() = default;

// The hook goes with the boundary, so no hook outlives the states it reports to.
CapsuleFocusBoundary::~CapsuleFocusBoundary() {
  std::lock_guard lock(install_mutex_);
  if (hook_) (void)platform::unhook_windows_hook_ex(hook_);
}

core::Status CapsuleFocusBoundary::install(Hwnd capsule) {
  auto installed = [&]() -> core::Status {
    platform::ProcessId process = 0;
    const platform::ThreadId thread = platform::get_window_thread_process_id(capsule, &process);
    if (thread == 0) {
      return core::fail(fmt::format("GetWindowThreadProcessId failed with Win32 error {}",
                                    platform::error_code::invalid_window_handle));
    }
    if (process != platform::get_current_process_id()) {
      return core::fail(fmt::format("capsule HWND belongs to unexpected process {}", process));
    }
    std::lock_guard lock(install_mutex_);
    if (hook_) {
      if (hook_thread_ != thread) {
        return core::fail(
            fmt::format("capsule UI thread changed from {} to {}", hook_thread_, thread));
      }
      if (shared_->root.exchange(capsule.value) != capsule.value)
        shared_->previous_active_root.store(0);
      return {};
    }
    const std::uint32_t message =
        platform::register_window_message(capsule_focus_report_message_name);
    if (message == 0) return core::fail("RegisterWindowMessageW failed with Win32 error 0");
    shared_->root.store(capsule.value);
    shared_->previous_active_root.store(0);
    shared_->report_message.store(message);
    std::shared_ptr<Shared> shared = shared_;
    auto hook = platform::set_cbt_hook(
        thread, [shared](std::int32_t code, platform::WParam w, platform::LParam l) {
          return capsule_focus_hook_proc(*shared, code, w, l);
        });
    if (!hook) return core::fail(platform::win32_error_text(hook.error().code));
    if (!*hook) return core::fail(platform::win32_error_text(0));
    hook_ = *hook;
    hook_thread_ = thread;
    log_window_runtime(
        rl::SemanticLogKind::lifecycle, window_runtime_target,
        fmt::format("{} event=install-completed mode=passive rootHwnd={} threadId={} outcome=ready",
                    line_head, capsule_hwnd_text(capsule), thread));
    return {};
  }();
  if (!installed && !unavailable_logged_.exchange(true)) {
    log_window_runtime(
        rl::SemanticLogKind::terminal_failure, window_runtime_target,
        fmt::format("{} event=install-completed mode=passive outcome=unavailable error={}",
                    line_head, installed.error()));
  }
  return installed;
}

void CapsuleFocusBoundary::set_keyboard_activation_allowed(bool allowed) {
  shared_->keyboard_activation_allowed.store(allowed);
}
bool CapsuleFocusBoundary::keyboard_activation_allowed() const {
  return shared_->keyboard_activation_allowed.load();
}
Hwnd CapsuleFocusBoundary::root() const {
  return Hwnd{shared_->root.load()};
}
Hwnd CapsuleFocusBoundary::previous_active_root() const {
  return Hwnd{shared_->previous_active_root.load()};
}
std::uint32_t CapsuleFocusBoundary::report_message() const {
  return shared_->report_message.load();
}
std::uint64_t CapsuleFocusBoundary::blocked_total() const {
  return shared_->blocked_total.load();
}

LResult CapsuleFocusBoundary::handle_report() {
  Shared& shared = *shared_;
  shared.report_pending.store(false);
  const std::uint64_t total = shared.blocked_total.load();
  const std::uint64_t previous = shared.last_reported_total.exchange(total);
  const std::uint64_t fresh = total > previous ? total - previous : 0;
  if (fresh == 0) return 0;
  const Hwnd root{shared.root.load()};
  const Hwnd target{shared.last_target.load()};
  log_window_runtime(
      rl::SemanticLogKind::terminal_result, window_runtime_target,
      fmt::format(
          "{} event=focus-change-blocked mode=passive hookCode={} rootHwnd={} targetHwnd={} "
          "targetRelation={} foregroundHwnd={} outcome=prevented blockedRequests={} "
          "blockedTotal={}",
          line_head, hook_code_name(shared.last_hook_code.load()), capsule_hwnd_text(root),
          capsule_hwnd_text(target), target_relation(root, target),
          capsule_hwnd_text(platform::get_foreground_window()), fresh, total));
  return 0;
}

}  // namespace velquist_lib::application_window_runtime
