#include "src/screenshot_session/screenshot_session_records.h"

#include "src/core/overloaded.h"

namespace velquist_lib::screenshot_session {

std::optional<std::uint64_t> pending_session_id(const PendingScreenshot& pending) {
  return std::visit(
      core::Overloaded{
          [](const PendingIdle&) -> std::optional<std::uint64_t> { return {}; },
          [](const PendingLaunching& s) -> std::optional<std::uint64_t> { return s.session_id; },
          [](const auto& s) -> std::optional<std::uint64_t> { return s.frames.session_id; },
      },
      pending);
}

std::string_view pending_status_name(const PendingScreenshot& pending) {
  static constexpr std::string_view names[] = {"idle", "launching", "captured", "active",
                                               "cancelling"};
  return names[pending.index()];
}

namespace {

core::Json head(std::string_view status, std::uint64_t session_id) {
  core::Json json = core::Json::object();
  json["status"] = status;
  json["sessionId"] = session_id;
  json["generation"] = session_id;
  return json;
}

}  // namespace

core::Json to_json(const ScreenshotCaptureResult& result) {
  return std::visit(core::Overloaded{
                        [](const ScreenshotCaptureSuccess& s) {
                          core::Json json = head("success", s.session_id);
                          if (s.image_path) json["imagePath"] = *s.image_path;
                          if (s.managed_image) json["managedImage"] = *s.managed_image;
                          json["imageWidth"] = s.image_width;
                          json["imageHeight"] = s.image_height;
                          json["segments"] = core::Json::array();
                          for (const auto& segment : s.segments)
                            json["segments"].push_back(to_json(segment));
                          if (s.selected_region)
                            json["selectedRegion"] = to_json(*s.selected_region);
                          return json;
                        },
                        [](const ScreenshotCaptureFailure& f) {
                          core::Json json = head("failure", f.session_id);
                          json["reason"] =
                              commands::managed_image::screen_capture_failure_reason_text(f.reason);
                          if (f.diagnostic) json["diagnostic"] = *f.diagnostic;
                          return json;
                        },
                        [](const ScreenshotCaptureUserCancelled& c) {
                          return head("user_cancelled", c.session_id);
                        },
                    },
                    result);
}

}  // namespace velquist_lib::screenshot_session
