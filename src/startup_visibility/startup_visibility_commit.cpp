#include "src/startup_visibility/startup_visibility_commit.h"

#include <fmt/format.h>

#include "src/client_kv_store/store_entry_reader.h"
#include "src/client_kv_store/store_files.h"
#include "src/client_kv_store/store_mutation.h"
#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/window_behaviour/show_main.h"
#include "src/window_behaviour/window_handle.h"
#include "src/platform/toast_notifications.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::commands::startup_visibility_commit {

namespace rl = runtime_logging;
namespace sv = startup_visibility;
namespace kv = velquist_lib::client_kv_store;

namespace {

constexpr std::string_view log_target = "velquist_lib::startup_visibility";

void log(rl::SemanticLogKind kind, std::string_view text) {
  rl::log_semantic_event_for_target(kind, log_target, text);
}

std::string hresult_text(platform::HResult code) { return platform::hresult_hex(code); }

// The tool-window style keeps a hidden window's button off the taskbar.
core::Status hide_from_taskbar(shell::App& app) {
  const platform::Hwnd hwnd = TRY(window::window_handle(app, "main"));
  auto ex_style = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
  if (!ex_style) return core::fail(platform::hresult_hex(platform::hresult_from_win32(ex_style.error().code)));
  const auto next = static_cast<std::uint32_t>(*ex_style) | platform::ws_ex::toolwindow;
  if (auto written = platform::set_window_long_ptr(hwnd, platform::gwl::exstyle, static_cast<std::intptr_t>(next));
      !written) {
    return core::fail(platform::hresult_hex(platform::hresult_from_win32(written.error().code)));
  }
  return {};
}

core::Result<std::filesystem::path> local_store(shell::App& app) {
  auto* context = app.try_state<client_kv_store::ClientKvStoreCommandContext>();
  if (context == nullptr) return core::fail(std::string("client store is not registered"));
  return kv::store_file_path(context->store.config_dir, kv::local_store_file);
}

core::Result<bool> read_receipt(shell::App& app) {
  const std::filesystem::path path = TRY(local_store(app));
  const kv::StoreEntryRead read = TRY(kv::read_store_entry(path, start_hidden_notice_receipt_key));
  return read.value && read.value->is_boolean() && read.value->get<bool>();
}

core::Result<bool> write_receipt(shell::App& app) {
  auto* context = app.try_state<client_kv_store::ClientKvStoreCommandContext>();
  if (context == nullptr) return core::fail(std::string("client store is not registered"));
  kv::StoreFileLock* lock = TRY(kv::store_file_lock(kv::local_store_file));
  auto guard = kv::lock_store_file(*lock);
  const kv::StoreMutationOutcome outcome =
      TRY(kv::mutate_store(context->store, kv::local_store_file,
                           {kv::ClientKvStoreEntry{std::string(start_hidden_notice_receipt_key), true}}, {},
                           std::nullopt));
  return outcome.applied;
}

// Steps 6 and 7: a failure leaves the commit to run again; a finish is final.
core::Status retryable(const std::string& error) {
  log(rl::SemanticLogKind::terminal_failure,
      "[startup-visibility] ready side effect failed and remains retryable: " + error);
  return core::fail(error);
}

void finish(sv::StartupVisibilityState& state, const CommitServices& services) {
  state.committed.store(true, std::memory_order_release);
  if (services.after_ready) services.after_ready();
}

}  // namespace

CommitServices app_commit_services(shell::App& app) {
  CommitServices services;
  services.show_main = [&app]() -> core::Status {
    auto shown = window::show_main(app);
    if (!shown) return core::fail(shown.error());
    return {};
  };
  services.hide_main_for_startup = [&app]() -> core::Status {
    if (!app.window("main")) return core::fail(std::string("main window not found"));
    if (auto hidden = app.hide_window("main"); !hidden) return core::fail("hide main window for startup: " + hidden.error());
    if (auto off = hide_from_taskbar(app); !off) {
      return core::fail("hide main window from taskbar for startup: " + off.error());
    }
    return {};
  };
  services.read_notice_receipt = [&app] { return read_receipt(app); };
  services.write_notice_receipt = [&app] { return write_receipt(app); };
  services.show_notification = [&app](std::string_view title, std::string_view body) -> core::Status {
    auto shown = platform::show_toast(app.info().identifier, platform::ToastText{std::string(title), std::string(body)});
    if (!shown) return core::fail(hresult_text(shown.error()));
    return {};
  };
  return services;
}

core::Status commit_startup_visibility(sv::StartupVisibilityState& state, const CommitServices& services,
                                       std::string_view notification_title, std::string_view notification_body) {
  auto ready_gate = TRY(sv::lock_startup_visibility_ready_gate(state));
  auto commit_gate = TRY(sv::lock_startup_visibility_commit_gate(state));
  const auto decision = sv::startup_visibility_decision(state);
  if (!decision) return core::fail(std::string("startup visibility state is not initialized"));
  if (state.committed.load(std::memory_order_acquire)) {
    log(rl::SemanticLogKind::step, "[startup-visibility] main WebView ready already applied");
    return {};
  }
  const std::string reason(sv::wire_text(decision->reason));
  if (decision->visible && decision->reason != sv::StartupVisibilityDecisionReason::start_hidden) {
    if (auto shown = services.show_main(); !shown) return retryable(shown.error());
    log(rl::SemanticLogKind::lifecycle, "[startup-visibility] main window shown reason=" + reason);
    finish(state, services);
    return {};
  }
  const bool reveal_requested = state.secondary_reveal_requested.load(std::memory_order_acquire);
  if (reveal_requested && state.secondary_launch_seen.load(std::memory_order_acquire)) {
    if (auto shown = services.show_main(); !shown) {
      log(rl::SemanticLogKind::terminal_failure, "[show_main] failed: " + shown.error());
    }
    log(rl::SemanticLogKind::lifecycle, "[startup-visibility] normal secondary launch resolved through Dock policy");
  } else if (reveal_requested) {
    log(rl::SemanticLogKind::lifecycle,
        "[startup-visibility] route owner controls secondary reveal before hidden ready");
  } else {
    if (auto hidden = services.hide_main_for_startup(); !hidden) return retryable(hidden.error());
    if (state.secondary_reveal_requested.load(std::memory_order_acquire)) {
      log(rl::SemanticLogKind::lifecycle, "[startup-visibility] hidden commit superseded by a main-window reveal");
    } else {
      log(rl::SemanticLogKind::lifecycle, "[startup-visibility] main window stays hidden reason=" + reason);
      notify_start_hidden(*decision, services, notification_title, notification_body);
    }
  }
  finish(state, services);
  return {};
}

void notify_start_hidden(const sv::StartupVisibilityDecision& decision, const CommitServices& services,
                         std::string_view title, std::string_view body) {
  if (decision.reason != sv::StartupVisibilityDecisionReason::start_hidden) return;
  const std::string trimmed_title = selection_capture::trim_unicode_whitespace(title);
  const std::string trimmed_body = selection_capture::trim_unicode_whitespace(body);
  if (trimmed_title.empty() || trimmed_body.empty()) {
    log(rl::SemanticLogKind::terminal_failure, "[startup-visibility] localized start-hidden notification is empty");
    return;
  }
  auto receipt = services.read_notice_receipt();
  if (!receipt) {
    log(rl::SemanticLogKind::terminal_failure,
        "[startup-visibility] start-hidden notice receipt read failed: " + receipt.error());
    return;
  }
  if (decision.from_autostart || *receipt) return;
  if (auto shown = services.show_notification(title, body); !shown) {
    log(rl::SemanticLogKind::terminal_failure, "[startup-visibility] start-hidden notification failed: " + shown.error());
    return;
  }
  auto written = services.write_notice_receipt();
  if (!written || !*written) {
    const std::string error = written ? std::string("start-hidden notice receipt mutation was not applied") : written.error();
    log(rl::SemanticLogKind::terminal_failure, "[startup-visibility] start-hidden notice receipt write failed: " + error);
    return;
  }
  log(rl::SemanticLogKind::lifecycle, "[startup-visibility] first start-hidden notice shown");
}

}  // namespace velquist_lib::commands::startup_visibility_commit
