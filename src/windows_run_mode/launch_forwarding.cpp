#include "src/windows_run_mode/launch_forwarding.h"

#include <fmt/format.h>

#include <thread>

#include "src/core/thread.h"
#include "src/core/uuid.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/hung_primary_recovery.h"
#include "src/windows_run_mode/launch_classification.h"
#include "src/windows_run_mode/single_instance_window.h"

namespace velquist_lib::windows_run_mode {

namespace rl = runtime_logging;
using platform::Hwnd;

namespace {

constexpr std::string_view sender_class = "STATIC";
// WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW.
constexpr std::uint32_t sender_ex_style = 0x08000080;

// Whether a primary may still hold the single-instance mutex: false only once
// no process keeps it.
bool single_instance_mutex_exists(std::string_view app_identifier) {
  auto opened = platform::open_mutex(single_instance_mutex_name(app_identifier));
  if (!opened) return opened.error().code != platform::error_code::file_not_found;
  (void)platform::close_handle(*opened);
  return true;
}

// A message-only window that names this process to the primary; gone with the object.
class SenderWindow {
 public:
  static core::Result<SenderWindow> create() {
    platform::CreateWindowParams params;
    params.ex_style = sender_ex_style;
    params.class_name = std::string(sender_class);
    params.parent = platform::hwnd_message;
    auto made = platform::create_window_ex(params);
    if (!made && made.error().code == platform::error_code::cannot_find_wnd_class) {
      // The system's static class, where the desktop has none of its own.
      platform::WindowClass window_class;
      window_class.name = std::string(sender_class);
      window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam wparam,
                                  platform::LParam lparam) {
        return platform::def_window_proc(hwnd, message, wparam, lparam);
      };
      (void)platform::register_class(window_class);
      made = platform::create_window_ex(params);
    }
    if (!made)
      return core::fail("create single-instance sender window: " +
                        platform::win32_error_text(made.error().code));
    return SenderWindow(*made);
  }
  SenderWindow(SenderWindow&& other) noexcept
      : hwnd_(std::exchange(other.hwnd_, platform::null_hwnd)) {}
  SenderWindow& operator=(SenderWindow&&) = delete;
  ~SenderWindow() {
    if (hwnd_) (void)platform::destroy_window(hwnd_);
  }
  Hwnd hwnd() const { return hwnd_; }

 private:
  explicit SenderWindow(Hwnd hwnd) : hwnd_(hwnd) {}
  Hwnd hwnd_;
};

void pass_on_foreground_right(Hwnd window) {
  platform::ProcessId primary = 0;
  (void)platform::get_window_thread_process_id(window, &primary);
  std::string problem;
  if (primary == 0) {
    problem = "resolve existing single-instance process id";
  } else if (primary != platform::get_current_process_id()) {
    if (auto allowed = platform::allow_set_foreground_window(primary); !allowed) {
      problem = fmt::format("AllowSetForegroundWindow rejected transfer to process {}: {}", primary,
                            platform::win32_error_text(allowed.error().code));
    }
  }
  if (!problem.empty()) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[single_instance] foreground permission transfer failed: {}", problem);
  }
}

std::optional<std::string> reply_problem(const core::Result<core::Json>& message,
                                         const SentLaunch& launch, CompletionWait& wait) {
  if (!message) return message.error();
  const core::Json& reply = *message;
  if (!reply.is_object() || !reply.contains("requestId") || !reply.contains("token") ||
      !reply["requestId"].is_string() || !reply["token"].is_string()) {
    return "parse run-mode protocol message: not a single-instance completion";
  }
  if (reply["requestId"].get<std::string>() != launch.request_id || !launch.completion_token ||
      reply["token"].get<std::string>() != *launch.completion_token) {
    return "primary completion reply did not match the launch";
  }
  auto error = reply.find("error");
  if (error == reply.end() || error->is_null()) {
    wait.delivered = true;
  } else {
    wait.failure_reason = error->is_string() ? error->get<std::string>() : error->dump();
  }
  return std::nullopt;
}

}  // namespace

core::Result<SentLaunch, LaunchSendError> send_single_instance_launch(
    std::string_view app_identifier, const std::vector<std::string>& args, const std::string& cwd) {
  const std::string class_name = single_instance_window_class(app_identifier);
  const std::string title = single_instance_window_title(app_identifier);
  auto sender = SenderWindow::create();
  if (!sender) return core::fail(LaunchSendError{sender.error(), false});
  const bool plain = is_plain_reopen(args, app_identifier);
  const auto deadline =
      std::chrono::steady_clock::now() +
      (plain
           ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(plain_delivery_limit)
           : std::chrono::duration_cast<std::chrono::steady_clock::duration>(other_delivery_limit));
  SentLaunch sent;
  sent.request_id = core::new_uuid_v4_text();
  sent.plain_reopen = plain;
  std::optional<std::uint16_t> port;
  if (plain) {
    auto receiver = CompletionReceiver::open();
    if (!receiver) return core::fail(LaunchSendError{receiver.error(), false});
    sent.receiver = std::move(*receiver);
    sent.completion_token = core::new_uuid_v4_text();
    port = sent.receiver->port();
  }
  std::string payload =
      serialize_single_instance_launch(sent.request_id, args, cwd, port, sent.completion_token);
  if (payload.size() >= launch_payload_limit_bytes) {
    return core::fail(LaunchSendError{
        fmt::format("single-instance launch payload exceeded {} bytes", launch_payload_limit_bytes),
        false});
  }
  payload.push_back('\0');
  const bool passes_foreground = std::none_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg == installer_exit_argument || arg == autostart_switch;
  });
  Hwnd previous;
  std::string problem;
  for (bool first = true;; first = false) {
    if (!first) std::this_thread::sleep_for(delivery_pass_pause_ms);
    const Hwnd window = platform::find_window(class_name, title);
    if (!window) {
      // The mutex is held but its window is not made yet: the primary is
      // still starting (two starts at one moment), so it gets the delivery
      // time to make it. A window that was there and went, a mutex gone, or
      // no window by the deadline: the primary is ending.
      if (!previous && std::chrono::steady_clock::now() < deadline &&
          single_instance_mutex_exists(app_identifier))
        continue;
      return core::fail(
          LaunchSendError{"find existing single-instance window: " +
                              platform::win32_error_text(platform::error_code::file_not_found),
                          false, true});
    }
    if (passes_foreground && (first || window != previous)) pass_on_foreground_right(window);
    previous = window;
    platform::CopyDataStruct copy{single_instance_data::launch,
                                  static_cast<std::uint32_t>(payload.size()), payload.data()};
    auto answer = platform::send_message_timeout(
        window, platform::wm::copydata, static_cast<platform::WParam>(sender->hwnd().value),
        reinterpret_cast<platform::LParam>(&copy),
        platform::smto::block | platform::smto::abortifhung, launch_send_limit_ms);
    if (answer && *answer == 1) {
      sent.window = window;
      return sent;
    }
    problem = answer ? std::string("existing single-instance window rejected the launch message")
                     : fmt::format("send single-instance launch message: Win32 error {}",
                                   answer.error().code);
    if (std::chrono::steady_clock::now() >= deadline)
      return core::fail(LaunchSendError{problem, true});
  }
}

core::Result<ReceiptQueryAnswer> find_single_instance_receipt_owner(std::string_view app_identifier,
                                                                    const std::string& request_id) {
  const Hwnd window = platform::find_window(single_instance_window_class(app_identifier),
                                            single_instance_window_title(app_identifier));
  if (!window) {
    return core::fail("find single-instance receipt owner: " +
                      platform::win32_error_text(platform::error_code::file_not_found));
  }
  auto sender = TRY(SenderWindow::create());
  std::string data = request_id;
  data.push_back('\0');
  platform::CopyDataStruct copy{single_instance_data::receipt_query,
                                static_cast<std::uint32_t>(data.size()), data.data()};
  auto answer = platform::send_message_timeout(
      window, platform::wm::copydata, static_cast<platform::WParam>(sender.hwnd().value),
      reinterpret_cast<platform::LParam>(&copy),
      platform::smto::block | platform::smto::abortifhung, launch_send_limit_ms);
  if (!answer)
    return core::fail(
        fmt::format("query single-instance receipt: Win32 error {}", answer.error().code));
  if (*answer < 1 || *answer > 4) return ReceiptQueryAnswer::unknown;
  return static_cast<ReceiptQueryAnswer>(*answer);
}

CompletionWait wait_for_single_instance_completion(std::string_view app_identifier,
                                                   SentLaunch& launch) {
  CompletionWait wait;
  const auto start = std::chrono::steady_clock::now();
  const auto total_limit = start + completion_total_limit;
  const auto receipt_limit = start + first_receipt_limit;
  std::optional<std::chrono::steady_clock::time_point> grace_limit;
  bool receipt_seen = false;
  bool window_gone = false;
  for (;;) {
    if (launch.receiver) {
      while (auto message = launch.receiver->accept_message()) {
        if (auto problem = reply_problem(*message, launch, wait)) {
          VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                          "[single-instance] completion reply unavailable: {}", *problem);
          continue;
        }
        return wait;
      }
    }
    // No window routes launches any more: the primary that took this one is
    // ending. A completion it sent on its way out has one more pass to arrive.
    if (!locate_existing_single_instance_window(app_identifier)) {
      if (window_gone) return wait;
      window_gone = true;
      std::this_thread::sleep_for(completion_pass_pause_ms);
      continue;
    }
    window_gone = false;
    auto answer = find_single_instance_receipt_owner(app_identifier, launch.request_id);
    if (!answer) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[single-instance] launch receipt query failed: {}", answer.error());
    } else {
      switch (*answer) {
        case ReceiptQueryAnswer::pending:
          receipt_seen = true;
          break;
        case ReceiptQueryAnswer::failed:
          receipt_seen = true;
          if (!grace_limit)
            grace_limit = std::chrono::steady_clock::now() + failed_receipt_grace_ms;
          break;
        case ReceiptQueryAnswer::succeeded:
        case ReceiptQueryAnswer::superseded:
          wait.delivered = true;
          return wait;
        case ReceiptQueryAnswer::unknown:
          // A primary without receipts: its main window on screen is the word.
          if (auto revealed = observe_legacy_reveal(app_identifier, launch.window); !revealed) {
            VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                            "[single-instance] legacy reveal observation failed: {}",
                            revealed.error());
          } else if (*revealed) {
            wait.delivered = true;
            return wait;
          }
          break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= total_limit || (!receipt_seen && now >= receipt_limit) ||
        (grace_limit && now >= *grace_limit)) {
      return wait;
    }
    std::this_thread::sleep_for(completion_pass_pause_ms);
  }
}

core::Json completion_message(const std::string& request_id, const std::string& token,
                              const std::optional<std::string>& error) {
  core::Json out = core::Json::object();
  out["requestId"] = request_id;
  out["token"] = token;
  out["error"] = error ? core::Json(*error) : core::Json(nullptr);
  return out;
}

void start_single_instance_completion_reply(std::uint16_t port, core::Json completion) {
  auto spawned = core::spawn_named_thread(
      "vq-single-instance-completion", [port, completion = std::move(completion)] {
        if (auto sent = send_protocol_message(port, completion); !sent) {
          VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                          "[single-instance] completion reply failed: {}", sent.error());
        }
      });
  if (!spawned) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[single-instance] start completion reply failed: {}", spawned.error().text());
  }
}

void run_single_instance_renderer_proof(RendererProofJob job) {
  std::optional<std::string> failure;
  auto proof = job.proof.recv_for(job.wait);
  if (!proof) {
    failure = proof.error() == core::RecvTimeoutError::timed_out
                  ? "main renderer did not acknowledge this reopen request"
                  : "main renderer proof was cancelled";
  }
  record_single_instance_receipt_outcome(*job.transport, job.request_id, !failure);
  start_single_instance_completion_reply(
      job.completion_port, completion_message(job.request_id, job.completion_token, failure));
  job.counted.release();
}

core::Result<AttemptEnd> confirm_launch_taken(std::string_view app_identifier,
                                              const SentLaunch& launch) {
  const auto limit = std::chrono::steady_clock::now() + completion_total_limit;
  bool window_gone = false;
  while (std::chrono::steady_clock::now() < limit) {
    const Hwnd window = locate_existing_single_instance_window(app_identifier);
    if (!window) {
      // One more pass: a window between two owners of the route.
      if (window_gone) return await_ending_primary(app_identifier);
      window_gone = true;
      std::this_thread::sleep_for(completion_pass_pause_ms);
      continue;
    }
    window_gone = false;
    // Another primary routes launches now; the one that took this launch never said.
    if (window != launch.window) return AttemptEnd{AttemptEnd::Kind::retry, std::nullopt};
    auto answer = find_single_instance_receipt_owner(app_identifier, launch.request_id);
    // Handled (well or not), or a primary that keeps no receipt of it. A
    // window destroyed while the query waited answers "no such receipt" too,
    // so that answer counts only from a window that is still there.
    if (answer && *answer != ReceiptQueryAnswer::pending &&
        (*answer != ReceiptQueryAnswer::unknown ||
         locate_existing_single_instance_window(app_identifier) == launch.window))
      return AttemptEnd{AttemptEnd::Kind::delivered, std::nullopt};
    std::this_thread::sleep_for(completion_pass_pause_ms);
  }
  // Still held by a primary that is there: it handles the launch when it can.
  return AttemptEnd{AttemptEnd::Kind::delivered, std::nullopt};
}

core::Result<AttemptEnd> run_launch_attempt(std::string_view app_identifier,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd) {
  auto sent = send_single_instance_launch(app_identifier, args, cwd);
  if (!sent) {
    // A primary on its way out, whatever the launch carries: this start waits
    // for it and handles the launch itself, or hands it to its successor.
    if (sent.error().window_gone) return await_ending_primary(app_identifier);
    if (!sent.error().timed_out || !is_plain_reopen(args, app_identifier))
      return core::fail(sent.error().text);
    return run_unanswered_launch_recovery(app_identifier, sent.error().text);
  }
  if (!sent->receiver) {
    // The installer's exit is done by an ending primary as well.
    if (classify_launch(args, app_identifier).installer_exit)
      return AttemptEnd{AttemptEnd::Kind::delivered, std::nullopt};
    return confirm_launch_taken(app_identifier, *sent);
  }
  const CompletionWait wait = wait_for_single_instance_completion(app_identifier, *sent);
  if (wait.delivered) return AttemptEnd{AttemptEnd::Kind::delivered, std::nullopt};
  // The receiver closes with the attempt, before a recovery that may take long.
  sent->receiver.reset();
  return run_verified_recovery(app_identifier, sent->window, sent->request_id, wait.failure_reason);
}

}  // namespace velquist_lib::windows_run_mode
