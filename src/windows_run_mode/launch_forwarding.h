#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/core/channel.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/windows_run_mode/completion_channel.h"
#include "src/windows_run_mode/hung_primary_recovery.h"
#include "src/windows_run_mode/single_instance_transport.h"

// Both ends of a forwarded launch. The later launch hands its command line to
// the primary's single-instance window and, for a plain reopen, waits on a
// loopback receiver for the primary's word that the reopen reached the main
// window. The primary's renderer-proof worker turns the main renderer's
// acknowledgement into that word and a completion thread sends it.
namespace velquist_lib::windows_run_mode {

inline constexpr std::chrono::seconds plain_delivery_limit{10};
inline constexpr std::chrono::seconds other_delivery_limit{60};
inline constexpr std::chrono::milliseconds delivery_pass_pause_ms{20};
inline constexpr std::uint32_t launch_send_limit_ms = 250;
inline constexpr std::chrono::seconds completion_total_limit{27};
inline constexpr std::chrono::seconds first_receipt_limit{5};
inline constexpr std::chrono::milliseconds failed_receipt_grace_ms{300};
inline constexpr std::chrono::milliseconds completion_pass_pause_ms{100};
inline constexpr std::size_t completion_error_limit_chars = 1024;

struct SentLaunch {
  std::string request_id;
  std::optional<std::string> completion_token;
  platform::Hwnd window;
  std::unique_ptr<CompletionReceiver> receiver;  // a plain reopen's only
  bool plain_reopen = false;
};

struct LaunchSendError {
  std::string text;
  bool timed_out = false;
  // No single-instance window while the mutex may still be held: the
  // primary is ending.
  bool window_gone = false;
};

core::Result<SentLaunch, LaunchSendError> send_single_instance_launch(
    std::string_view app_identifier, const std::vector<std::string>& args, const std::string& cwd);

core::Result<ReceiptQueryAnswer> find_single_instance_receipt_owner(std::string_view app_identifier,
                                                                    const std::string& request_id);

// How the wait for a plain reopen's completion ended.
struct CompletionWait {
  bool delivered = false;
  std::optional<std::string> failure_reason;  // the primary's error text
};
CompletionWait wait_for_single_instance_completion(std::string_view app_identifier,
                                                   SentLaunch& launch);

// The completion reply as the primary writes it.
core::Json completion_message(const std::string& request_id, const std::string& token,
                              const std::optional<std::string>& error);

// Starts "vq-single-instance-completion", which connects within 300 ms and
// sends the completion once; failures are logged only.
void start_single_instance_completion_reply(std::uint16_t port, core::Json completion);

struct RendererProofJob {
  core::Receiver<RevealProof> proof;
  std::string request_id;
  std::string completion_token;
  std::uint16_t completion_port = 0;
  std::chrono::milliseconds wait{0};
  CountedLaunch counted;
  TransportRef transport;
};

// The body of "vq-single-instance-renderer-proof".
void run_single_instance_renderer_proof(RendererProofJob job);

// A launch without a completion (a link, a package file, "--autostart") is
// done once the primary that took it has handled it: a primary that took it
// on its way out drops it with its ending main thread, and its window goes
// with the receipt still pending. Then this start waits for that primary to
// end, as for a window already gone; retry when another primary's window
// routes launches meanwhile.
core::Result<AttemptEnd> confirm_launch_taken(std::string_view app_identifier,
                                              const SentLaunch& launch);

// One attempt of a later launch: send, wait for a plain reopen's completion,
// and recover a primary that does not answer or confirm. The error is the
// text the install fails with.
core::Result<AttemptEnd> run_launch_attempt(std::string_view app_identifier,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd);

}  // namespace velquist_lib::windows_run_mode
