#include "src/ocr_highlight/highlight_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <mutex>
#include <utility>

#include "src/diagnostic_logging/native_ipc_timing.h"
#include "src/ocr_highlight/highlight_geometry.h"
#include "src/ocr_highlight/highlight_versions.h"
#include "src/ocr_highlight/highlight_window_bank.h"
#include "src/ocr_highlight/highlight_worker.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_highlight {

namespace {

using runtime_logging::SemanticLogKind;

// Serialises show, hide and close from the version check to the reply.
std::mutex mutation_lock;

void log_step(const std::string& line) {
  runtime_logging::log_semantic_event_for_target(SemanticLogKind::step, highlight_log_target, line);
}

void log_degraded(const std::string& line) {
  runtime_logging::log_semantic_event_for_target(SemanticLogKind::degraded, highlight_log_target,
                                                 line);
}

template <class T>
core::Result<T> wait_reply(std::future<core::Result<T>>& reply, std::string_view what) {
  if (reply.wait_for(highlight_reply_limit) != std::future_status::ready) {
    return core::fail(
        fmt::format("wait for native OCR highlight {}: timed out waiting on channel", what));
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return core::fail(fmt::format(
        "wait for native OCR highlight {}: channel is empty and sending half is closed", what));
  }
}

core::Status wait_status(std::future<core::Status>& reply, std::string_view what) {
  if (reply.wait_for(highlight_reply_limit) != std::future_status::ready) {
    return core::fail(
        fmt::format("wait for native OCR highlight {}: timed out waiting on channel", what));
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return core::fail(fmt::format(
        "wait for native OCR highlight {}: channel is empty and sending half is closed", what));
  }
}

constexpr std::array<std::pair<WritingLayout, std::string_view>, 3> layouts{{
    {WritingLayout::horizontal, "horizontal"},
    {WritingLayout::vertical_rl, "vertical-rl"},
    {WritingLayout::vertical_lr, "vertical-lr"},
}};

core::Result<WritingLayout, core::JsonError> read_layout(const core::Json& json) {
  return core::decode_json_enum(json, layouts);
}

core::Result<std::string, core::JsonError> read_color(const core::Json& json) {
  if (!json.is_string()) return std::unexpected(core::json_invalid_type(json, "a string"));
  return json.get<std::string>();
}

}  // namespace

core::Result<OcrHighlightRequest, core::JsonError> decode_json(const core::Json& json,
                                                               core::JsonTag<OcrHighlightRequest>) {
  OcrHighlightRequest request;
  if (auto read = core::decode_json_record(
          json, {.name = "OcrHighlightRequest"},
          {{"writingLayout", request.writing_layout, read_layout, core::JsonPresence::defaulted},
           {"sessionId", request.session_id},
           {"generation", request.generation},
           {"diagnosticId", request.diagnostic_id},
           {"fragments", request.fragments},
           {"color", request.color, read_color}});
      !read) {
    return std::unexpected(std::move(read).error());
  }
  return request;
}

core::Result<OcrHighlightHideRequest, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<OcrHighlightHideRequest>) {
  OcrHighlightHideRequest request;
  if (auto read = core::decode_json_record(
          json, {.name = "OcrHighlightHideRequest"},
          {{"sessionId", request.session_id}, {"generation", request.generation}});
      !read) {
    return std::unexpected(std::move(read).error());
  }
  return request;
}

core::Json to_json(const OcrHighlightMutationResult& result) {
  static constexpr std::array<std::string_view, 4> names{"applied", "stale_ignored", "suppressed",
                                                         "unavailable"};
  core::Json out = core::Json::object();
  out["status"] = std::string(names[static_cast<std::size_t>(result.status)]);
  out["sessionId"] = result.session_id;
  out["generation"] = result.generation;
  return out;
}

std::uint64_t begin_ocr_highlight_session() {
  return next_highlight_session_id();
}

core::Result<std::uint64_t> begin_ocr_highlight_replacement() {
  const std::uint64_t s = next_highlight_session_id();
  std::lock_guard lock(highlight_version_lock());
  HighlightVersionRecord& record = highlight_version_record();
  if (s <= record.watermark ||
      (record.current && (s < record.current->session_id ||
                          (s == record.current->session_id && record.current->generation >= 2)))) {
    return core::fail(
        std::string("OCR highlight replacement session did not advance the watermark"));
  }
  record.current = HighlightVersion{s, 1};
  return s;
}

core::Result<OcrHighlightMutationResult> show_ocr_word_highlight(
    const HighlightHost& host, const OcrHighlightRequest& request) {
  const auto& fragments = request.fragments;
  const bool valid =
      !fragments.empty() && fragments.size() <= highlight_fragment_limit &&
      std::all_of(fragments.begin(), fragments.end(), [](const HighlightFragment& f) {
        const LogicalRect& g = f.global_logical;
        return !blank_text(f.display_id) && std::isfinite(g.x) && std::isfinite(g.y) &&
               std::isfinite(g.width) && std::isfinite(g.height) && g.width > 0 && g.height > 0;
      });
  if (!valid) return core::fail(std::string("cursor text highlight fragment group is invalid"));
  const std::string diagnostic =
      request.diagnostic_id
          ? diagnostic_logging::normalize_diagnostic_operation_id(*request.diagnostic_id)
          : "none";
  double left = fragments[0].global_logical.x;
  double top = fragments[0].global_logical.y;
  double right = left + fragments[0].global_logical.width;
  double bottom = top + fragments[0].global_logical.height;
  for (const HighlightFragment& f : fragments) {
    left = std::min(left, f.global_logical.x);
    top = std::min(top, f.global_logical.y);
    right = std::max(right, f.global_logical.x + f.global_logical.width);
    bottom = std::max(bottom, f.global_logical.y + f.global_logical.height);
  }
  const double width = right - left;
  const double height = bottom - top;
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) ||
      !std::isfinite(height) || !(width > 0) || !(height > 0)) {
    return core::fail(std::string("cursor text highlight fragment union is invalid"));
  }
  const std::string identity = fmt::format("diagnosticId={} sessionId={} generation={}", diagnostic,
                                           request.session_id, request.generation);
  log_step(fmt::format(
      "[ocr.highlight.geometry] {} stage=request_received outcome=valid unit=global_logical_px "
      "fragmentCount={} x={:.2f} y={:.2f} width={:.2f} height={:.2f}",
      identity, fragments.size(), left, top, width, height));
  std::lock_guard mutation(mutation_lock);
  const OcrHighlightMutationResult stale{HighlightMutationStatus::stale_ignored, request.session_id,
                                         request.generation};
  {
    std::lock_guard version(highlight_version_lock());
    HighlightVersionRecord& record = highlight_version_record();
    if (is_stale(record, {request.session_id, request.generation})) {
      log_step(fmt::format("[ocr.highlight.geometry] {} stage=version_accept outcome=stale_ignored",
                           identity));
      return stale;
    }
    record.current = HighlightVersion{request.session_id, request.generation};
  }
  std::optional<HighlightScene> scene;
  if (auto topology = host.topology ? host.topology() : std::nullopt) {
    scene = plan_highlight_scene(*topology, fragments, request.color, request.writing_layout);
  }
  if (scene) {
    std::size_t windows = 0;
    if (auto groups = plan_highlight_window_groups(*scene, scene->bounds)) {
      windows = static_cast<std::size_t>(std::count_if(
          groups->begin(), groups->end(), [](const auto& g) { return g.has_value(); }));
    }
    log_step(fmt::format(
        "[ocr.highlight.geometry] {} stage=physical_projection outcome=success unit=physical_px "
        "fragmentCount={} displayCount={} surfaceCount={} x={} y={} width={} height={}",
        identity, scene->rects.size(), scene->displays.size(), windows, scene->bounds.x,
        scene->bounds.y, scene->bounds.width, scene->bounds.height));
  } else {
    log_degraded(fmt::format(
        "[ocr.highlight.geometry-mismatch] {} stage=physical_projection outcome=degraded "
        "reason=projection_unavailable sourceUnit=global_logical_px fragmentCount={} "
        "sourceX={:.2f} sourceY={:.2f} sourceWidth={:.2f} sourceHeight={:.2f}",
        identity, fragments.size(), left, top, width, height));
  }
  std::promise<core::Result<HighlightShowOutcome>> promise;
  auto reply = promise.get_future();
  if (auto sent =
          send_ocr_highlight_command(ShowHighlight{std::move(promise), diagnostic, std::move(scene),
                                                   request.session_id, request.generation});
      !sent) {
    return core::fail(sent.error());
  }
  const auto outcome = TRY(wait_reply(reply, "commit"));
  OcrHighlightMutationResult result{HighlightMutationStatus::unavailable, request.session_id,
                                    request.generation};
  if (outcome == HighlightShowOutcome::applied) {
    if (host.bind_surface) TRY(host.bind_surface());
    result.status = HighlightMutationStatus::applied;
  } else if (outcome == HighlightShowOutcome::stale_ignored) {
    result.status = HighlightMutationStatus::stale_ignored;
  } else if (host.release_surface) {
    TRY(host.release_surface());
  }
  return result;
}

core::Result<OcrHighlightMutationResult> hide_ocr_word_highlight(
    const HighlightHost& host, const OcrHighlightHideRequest& request) {
  std::lock_guard mutation(mutation_lock);
  OcrHighlightMutationResult result{HighlightMutationStatus::stale_ignored, request.session_id,
                                    request.generation};
  {
    std::lock_guard version(highlight_version_lock());
    HighlightVersionRecord& record = highlight_version_record();
    if (is_stale(record, {request.session_id, request.generation})) {
      log_step(fmt::format(
          "[ocr.highlight.lifecycle] diagnosticId=none sessionId={} generation={} action=hide "
          "source=hide_command stage=version_accept outcome=stale_ignored",
          request.session_id, request.generation));
      return result;
    }
    record.current = HighlightVersion{request.session_id, request.generation};
  }
  std::promise<core::Result<HighlightHideOutcome>> promise;
  auto reply = promise.get_future();
  if (auto sent = send_ocr_highlight_command(
          HideHighlight{std::move(promise), request.session_id, request.generation});
      !sent) {
    return core::fail(sent.error());
  }
  const auto outcome = TRY(wait_reply(reply, "commit"));
  if (outcome == HighlightHideOutcome::applied) {
    if (host.release_surface) TRY(host.release_surface());
    result.status = HighlightMutationStatus::applied;
  }
  return result;
}

core::Result<OcrHighlightMutationResult> close_ocr_highlight_session(
    const HighlightHost& host, const OcrHighlightHideRequest& request) {
  std::lock_guard mutation(mutation_lock);
  OcrHighlightMutationResult result{HighlightMutationStatus::stale_ignored, request.session_id,
                                    request.generation};
  const auto stale_at = [&](std::string_view stage) {
    log_step(fmt::format(
        "[ocr.highlight.lifecycle] diagnosticId=none sessionId={} generation={} action=clear "
        "source=session_close_command stage={} outcome=stale_ignored",
        request.session_id, request.generation, stage));
    return result;
  };
  if (request.session_id == 0 || request.session_id > issued_highlight_session_ids()) {
    return stale_at("request_validate");
  }
  {
    std::lock_guard version(highlight_version_lock());
    HighlightVersionRecord& record = highlight_version_record();
    if (record.current && record.current->session_id > request.session_id) {
      return stale_at("version_close");
    }
    if (!record.current || record.current->session_id < request.session_id) {
      record.current = HighlightVersion{request.session_id, 0};
    }
    record.watermark = std::max(record.watermark, request.session_id);
  }
  std::promise<core::Status> promise;
  auto reply = promise.get_future();
  if (auto sent = send_ocr_highlight_command(
          ClearHighlight{std::move(promise), request.session_id, request.generation, true});
      !sent) {
    return core::fail(sent.error());
  }
  TRY(wait_status(reply, "clear"));
  if (host.release_surface) TRY(host.release_surface());
  result.status = HighlightMutationStatus::applied;
  return result;
}

void clear_current_ocr_highlight() {
  HighlightVersion current;
  {
    std::lock_guard version(highlight_version_lock());
    if (!highlight_version_record().current) return;
    current = *highlight_version_record().current;
  }
  (void)send_to_running_ocr_highlight_worker(
      ClearHighlight{std::nullopt, current.session_id, current.generation, false});
}

void shut_down_ocr_highlight_worker() {
  shut_down_running_ocr_highlight_worker();
}

}  // namespace velquist_lib::ocr_highlight
