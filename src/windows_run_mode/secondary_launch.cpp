#include "src/windows_run_mode/secondary_launch.h"

#include <fmt/format.h>

#include "src/core/thread.h"
#include "src/desktop_app_identity/deep_link_start_record.h"
#include "src/log_redaction/redaction.h"
#include "src/pending_launches/pending_launch_batches.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/launch_classification.h"
#include "src/windows_run_mode/launch_forwarding.h"

namespace velquist_lib::windows_run_mode {

namespace rl = runtime_logging;

namespace {

struct CompletionTarget {
  std::string request_id;
  std::uint16_t port = 0;
  std::string token;
};

// Cut to the first limit characters (code points), whole ones only.
std::string first_characters(const std::string& text, std::size_t limit) {
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < text.size() && count < limit) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++count;
  }
  return text.substr(0, std::min(at, text.size()));
}

// Step 7: the challenge; answers whether the proof worker took the launch over.
bool challenge_renderer(SecondaryLaunchJob& job, const CompletionTarget& target,
                        const SecondaryLaunchServices& services,
                        std::optional<std::string>& error) {
  core::Receiver<RevealProof> proof;
  {
    auto fields = job.transport->fields.lock();
    if (fields.poisoned()) {
      error = std::string(transport_unavailable_text);
      return false;
    }
    const bool pending =
        std::any_of(fields->receipts.begin(), fields->receipts.end(), [&](const auto& receipt) {
          return receipt.request_id == target.request_id &&
                 receipt.status == ReceiptStatus::pending;
        });
    if (!pending) {
      error = "single-instance reveal request is no longer pending";
      return false;
    }
    if (fields->pending_proofs.contains(target.request_id)) {
      error = "single-instance renderer proof is already pending";
      return false;
    }
    auto ends = core::oneshot<RevealProof>();
    fields->pending_proofs.emplace(target.request_id, std::move(ends.sender));
    proof = std::move(ends.receiver);
  }
  if (auto emitted = services.emit_to_main(reveal_challenge_event, core::Json(target.request_id));
      !emitted) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[single-instance] reveal challenge event unavailable requestId={} error={}",
                    target.request_id, emitted.error());
  }
  const auto awaiting =
      services.main_awaiting_interactive ? services.main_awaiting_interactive() : std::nullopt;
  const std::chrono::milliseconds wait =
      (awaiting && !*awaiting) ? interactive_proof_wait : loading_proof_wait;
  auto worker = std::make_shared<RendererProofJob>(
      RendererProofJob{std::move(proof), target.request_id, target.token, target.port, wait,
                       std::move(job.counted), job.transport});
  auto spawned = core::spawn_named_thread("vq-single-instance-renderer-proof", [worker] {
    run_single_instance_renderer_proof(std::move(*worker));
  });
  if (!spawned) {
    record_single_instance_receipt_outcome(*job.transport, target.request_id, false);
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                    "[single-instance] renderer proof worker failed requestId={} error={}",
                    target.request_id, spawned.error().text());
    worker.reset();  // dropping the unstarted job releases the launch
  }
  return true;
}

}  // namespace

void handle_secondary_launch(SecondaryLaunchJob job, const SecondaryLaunchServices& services) {
  std::optional<CompletionTarget> target;
  if (job.request_id && job.completion_port && job.completion_token) {
    target = CompletionTarget{*job.request_id, *job.completion_port, *job.completion_token};
  }
  const LaunchClassification launch = classify_launch(job.args, services.app_identifier);
  log_deep_link_start("single-instance", job.args, launch.autostart,
                      deep_link_scheme_of(services.app_identifier));
  std::optional<std::string> error;
  if (launch.installer_exit) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle, "[installer] graceful exit requested");
    services.prepare_application_exit();
  } else {
    if (!launch.deep_links.empty()) {
      services.route_owned_reveal();
      pending_launches::queue_single_instance_urls(launch.deep_links);
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::step,
                      "[single-instance] forwarding {} deep-link URL(s) to frontend",
                      launch.deep_links.size());
      if (auto emitted = services.emit_to_main(deep_link_event, core::Json(nullptr)); !emitted) {
        VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                        "[single-instance] deep-link forward failed: {}", emitted.error());
      }
    }
    if (!launch.package_files.empty()) {
      services.route_owned_reveal();
      if (auto batch = pending_launches::queue_opened_files(
              launch.package_files, pending_launches::OpenedFilesSource::single_instance)) {
        VQ_LOG_SEMANTIC(rl::SemanticLogKind::step,
                        "[extension-install] forwarding {} .velqext file(s) source={}",
                        batch->files.size(), "SingleInstance");
        if (auto emitted =
                services.emit_to_main(open_install_files_event, pending_launches::to_json(*batch));
            !emitted) {
          VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                          "[extension-install] file-open forward failed: {}", emitted.error());
        }
      }
    }
    const bool only_autostart =
        launch.autostart && launch.deep_links.empty() && launch.package_files.empty();
    if (launch.plain_reveal || (only_autostart && !services.start_hidden_setting())) {
      if (auto revealed = services.reveal_for_secondary_launch(); !revealed)
        error = revealed.error();
    } else if (only_autostart) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                      "[startup-visibility] secondary autostart launch stays hidden by setting");
    }
  }
  if (!error && target) {
    if (challenge_renderer(job, *target, services, error)) return;
  }
  if (error)
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                    "[single-instance] secondary launch failed: {}", *error);
  record_single_instance_receipt_outcome(*job.transport, job.request_id, !error);
  job.counted.release();
  if (target) {
    std::optional<std::string> sent;
    if (error)
      sent = first_characters(log_redaction::redact_diagnostic_text(*error),
                              completion_error_limit_chars);
    start_single_instance_completion_reply(
        target->port, completion_message(target->request_id, target->token, sent));
  }
}

}  // namespace velquist_lib::windows_run_mode
