#include "src/lib/recovery_startup_watch.h"

#include <fmt/format.h>

#include <atomic>

#include "src/core/thread.h"
#include "src/lib/start_failure_message.h"
#include "src/log_redaction/redaction.h"
#include "src/platform/message_box.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/single_instance_owner.h"

namespace velquist_lib {

namespace {

namespace rl = runtime_logging;

constexpr std::string_view watchdog_timeout_reason =
    "new instance did not report main panel readiness within 45 seconds";

std::atomic<bool> message_shown_flag{false};

// The first `max_chars` characters of UTF-8 text, never splitting one.
std::string first_characters(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && chars++ == max_chars) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

}  // namespace

bool single_instance_takeover_happened() {
  return windows_run_mode::primary_by_recovery();
}

RecoveryFailedMessage recovery_failed_message(std::uint16_t ui_language, std::string_view reason) {
  const std::string cut =
      first_characters(log_redaction::redact_diagnostic_text(reason), recovery_reason_max_chars);
  if ((ui_language & primary_language_mask) == lang_chinese) {
    return {"自动恢复未能完成。请关闭此提示，再次点击 Velquist 重试。\n\n原因：" + cut,
            "Velquist 恢复失败"};
  }
  return {
      "Automatic recovery did not finish. Close this message and open Velquist again to "
      "retry.\n\nReason: " +
          cut,
      "Velquist recovery failed"};
}

void show_recovery_failed_message(std::string_view reason) {
  if (message_shown_flag.exchange(true)) return;
  const RecoveryFailedMessage message =
      recovery_failed_message(platform::user_default_ui_language(), reason);
  namespace style = platform::message_box_style;
  platform::show_message_box(
      message.text, message.caption,
      style::ok | style::icon_error | style::set_foreground | style::topmost);
}

RecoveryWatchPorts process_recovery_watch_ports(
    std::shared_ptr<const std::atomic<bool>> main_panel_ready) {
  return RecoveryWatchPorts{
      .clock = &core::system_clock(),
      .main_panel_ready =
          [ready = std::move(main_panel_ready)] { return ready->load(std::memory_order_acquire); },
      .show_message = [](std::string_view reason) { show_recovery_failed_message(reason); },
  };
}

void run_recovery_watchdog(const RecoveryWatchPorts& ports) {
  ports.clock->sleep_for(recovery_watch_delay);
  if (ports.main_panel_ready()) return;
  VQ_LOG_SEMANTIC(
      rl::SemanticLogKind::terminal_failure,
      "[single-instance] event=secondary-recovery stage=new-primary-ready outcome=timeout");
  ports.show_message(watchdog_timeout_reason);
}

void start_recovery_watchdog(std::shared_ptr<const std::atomic<bool>> main_panel_ready) {
  // Never joined: the process may end while it sleeps. A failure to start is
  // ignored; nothing else depends on the watchdog.
  (void)core::spawn_named_thread(
      std::string(recovery_watch_thread_name), [ready = std::move(main_panel_ready)]() mutable {
        run_recovery_watchdog(process_recovery_watch_ports(std::move(ready)));
      });
}

}  // namespace velquist_lib
