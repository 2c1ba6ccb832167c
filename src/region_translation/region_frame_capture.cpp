#include "src/region_translation/region_frame_capture.h"

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <utility>
#include <vector>

#include "src/core/uuid.h"
#include "src/managed_image/managed_image_leases.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/platform/capture.h"
#include "src/platform/input.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::region_translation {

namespace {

namespace mi = commands::managed_image;
using Kind = RegionTranslationErrorKind;

constexpr std::string_view frame_temp_tag = "region-translation";

RegionTranslationError error(Kind kind, std::string_view stage, std::string diagnostic,
                             std::optional<std::int32_t> native = std::nullopt) {
  return RegionTranslationError{kind, std::string(stage), std::move(diagnostic), native};
}

core::Result<void, RegionTranslationError> validate_region(const PhysicalRect& region) {
  constexpr std::string_view stage = "validate-region";
  if (static_cast<std::int32_t>(region.width) < 1 || static_cast<std::int32_t>(region.height) < 1)
    return std::unexpected(
        error(Kind::invalid_region, stage, "region translation capture rectangle is invalid"));
  const std::int64_t left = platform::get_system_metrics(platform::sm::xvirtualscreen);
  const std::int64_t top = platform::get_system_metrics(platform::sm::yvirtualscreen);
  const std::int64_t width = platform::get_system_metrics(platform::sm::cxvirtualscreen);
  const std::int64_t height = platform::get_system_metrics(platform::sm::cyvirtualscreen);
  const std::int64_t right = static_cast<std::int64_t>(region.x) + region.width;
  const std::int64_t bottom = static_cast<std::int64_t>(region.y) + region.height;
  if (width <= 0 || height <= 0 || region.x < left || region.y < top || right > left + width ||
      bottom > top + height) {
    return std::unexpected(error(Kind::invalid_region, stage,
                                 "region translation capture rectangle is outside the virtual "
                                 "screen"));
  }
  return {};
}

RegionTranslationError grab_error(const platform::ScreenGrabError& failed) {
  constexpr std::string_view stage = "capture";
  using Step = platform::ScreenGrabStep;
  const std::int32_t native = hresult_from_last_error(failed.code);
  const std::string text = platform::win32_error_text(failed.code);
  switch (failed.step) {
    case Step::get_dc:
      return error(Kind::no_frame, stage, "GetDC returned an invalid screen device context");
    case Step::create_compatible_dc:
      return error(Kind::capture_failed, stage,
                   "CreateCompatibleDC returned an invalid device context");
    case Step::create_dib_section:
      return error(Kind::capture_failed, stage, "CreateDIBSection failed: " + text, native);
    case Step::dib_section_buffer:
      return error(Kind::no_frame, stage, "CreateDIBSection returned no frame buffer");
    case Step::select_object:
      return error(Kind::capture_failed, stage, "SelectObject failed: " + text, native);
    case Step::rect:
      return error(Kind::invalid_region, "validate-region",
                   "region translation capture rectangle is invalid");
    case Step::bit_blt:
      break;
  }
  return error(Kind::capture_failed, stage, "BitBlt failed: " + text, native);
}

core::Result<platform::ScreenPixels, RegionTranslationError> grab(const PhysicalRect& region) {
  const platform::Rect rect{
      region.x, region.y,
      static_cast<std::int32_t>(region.x + static_cast<std::int64_t>(region.width)),
      static_cast<std::int32_t>(region.y + static_cast<std::int64_t>(region.height))};
  auto pixels = platform::grab_screen_rect(rect);
  if (!pixels) return std::unexpected(grab_error(pixels.error()));
  return std::move(*pixels);
}

image_codec::RgbaImage rgba_of(const PhysicalRect& region, const std::vector<std::uint8_t>& bgra) {
  image_codec::RgbaImage image;
  image.width = region.width;
  image.height = region.height;
  image.pixels.resize(bgra.size());
  const std::uint8_t* in = bgra.data();
  std::uint8_t* out = image.pixels.data();
  for (std::size_t at = 0; at < bgra.size(); at += 4) {
    out[at] = in[at + 2];
    out[at + 1] = in[at + 1];
    out[at + 2] = in[at];
    out[at + 3] = 255;
  }
  return image;
}

// The frame written as a temporary BMP and imported; the file is gone after.
core::Result<mi::ManagedImageHandle, RegionTranslationError> persist(
    const mi::ManagedImageStore& store, const image_codec::RgbaImage& frame) {
  auto written = commands::ocr_shared::write_ocr_temp_bmp(frame, frame_temp_tag);
  if (!written)
    return std::unexpected(error(Kind::capture_failed, "persist-frame", written.error()));
  auto imported = mi::import_managed_image_file(store, *written);
  commands::ocr_shared::remove_ocr_temp_file(*written);
  if (!imported) {
    return std::unexpected(error(Kind::capture_failed, "managed-image-import",
                                 "captured frame could not be registered"));
  }
  return std::move(*imported);
}

void give_back(const mi::ManagedImageStore& store,
               const std::optional<mi::ManagedImageHandle>& image) {
  if (image) (void)mi::release_managed_image(store, *image);
}

void give_back(const mi::ManagedImageStore& store,
               const std::vector<mi::ManagedImageHandle>& images) {
  for (const auto& image : images) (void)mi::release_managed_image(store, image);
}

core::Result<RegionTranslationFrameCapture, RegionTranslationError> capture(
    const mi::ManagedImageStore& store, RegionTranslationFrameHistory& history,
    RegionTranslationLastFrames& last_frames, const RegionTranslationCaptureRequest& request) {
  if (auto valid = validate_region(request.region); !valid)
    return std::unexpected(std::move(valid).error());
  platform::ScreenPixels pixels = TRY(grab(request.region));

  RegionTranslationFrameCapture out;
  out.session_id = request.session_id;
  out.revision = request.revision;
  out.frame_id = core::new_uuid_v4_text();
  out.width = request.region.width;
  out.height = request.region.height;
  // A frame equal to the last one handed over derives what that one did.
  std::optional<RegionTranslationSameFrame> same =
      last_frames.same_as_last(request.session_id, out.width, out.height, pixels.bgra);
  std::optional<image_codec::RgbaImage> frame;
  GrayImage thumbnail;
  if (same) {
    out.appearance_grid = std::move(same->appearance_grid);
    out.appearance_grid_json = std::move(same->appearance_grid_json);
    thumbnail = std::move(same->thumbnail);
  } else {
    frame = rgba_of(request.region, pixels.bgra);
    out.appearance_grid = compute_region_translation_appearance_grid(*frame);
    out.appearance_grid_json = core::write_json(to_json(out.appearance_grid));
    thumbnail = build_region_translation_thumbnail(*frame);
  }
  auto scored = history.record(request.session_id, request.accepted_frame_id,
                               RegionTranslationFrameFingerprint{out.frame_id, thumbnail});
  if (!scored) return std::unexpected(error(Kind::capture_failed, "fingerprint", scored.error()));
  out.similarity_to_previous = scored->to_previous;
  out.similarity_to_accepted = scored->to_accepted;

  if (same) {
    if (auto retained = mi::retain_managed_image(store, same->image)) {
      out.image = std::move(*retained);
      return out;
    }
    // The kept image is gone: this frame is handed over in full.
    frame = rgba_of(request.region, pixels.bgra);
  }
  auto imported = persist(store, *frame);
  if (!imported) {
    give_back(store, last_frames.forget(request.session_id));
    return std::unexpected(std::move(imported).error());
  }
  out.image = std::move(*imported);
  auto kept = mi::retain_managed_image(store, out.image);
  if (!kept) {
    give_back(store, last_frames.forget(request.session_id));
    return out;
  }
  give_back(store,
            last_frames.keep(request.session_id, RegionTranslationLastFrame{
                                                     out.width, out.height, std::move(pixels.bgra),
                                                     std::move(thumbnail), out.appearance_grid,
                                                     out.appearance_grid_json, *kept}));
  return out;
}

core::Json optional_number(const std::optional<double>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

core::Result<RegionTranslationCaptureRequest, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationCaptureRequest>) {
  RegionTranslationCaptureRequest request;
  TRY(core::decode_json_record(json, {.name = "RegionTranslationCaptureRequest"},
                               {{"sessionId", request.session_id},
                                {"revision", request.revision},
                                {"region", request.region},
                                {"acceptedFrameId", request.accepted_frame_id}}));
  return request;
}

namespace {

// Every key but the grid, which comes last.
core::Json without_grid(const RegionTranslationFrameCapture& capture) {
  return core::Json{{"sessionId", capture.session_id},
                    {"revision", capture.revision},
                    {"frameId", capture.frame_id},
                    {"image", mi::to_json(capture.image)},
                    {"width", capture.width},
                    {"height", capture.height},
                    {"similarityToPrevious", optional_number(capture.similarity_to_previous)},
                    {"similarityToAccepted", optional_number(capture.similarity_to_accepted)}};
}

}  // namespace

core::Json to_json(const RegionTranslationFrameCapture& capture) {
  core::Json json = without_grid(capture);
  json["appearanceGrid"] = to_json(capture.appearance_grid);
  return json;
}

std::string to_json_text(const RegionTranslationFrameCapture& capture) {
  std::string text = core::write_json(without_grid(capture));
  text.pop_back();  // the closing brace, after which the grid goes
  text.append(",\"appearanceGrid\":");
  if (capture.appearance_grid_json.empty())
    text.append(core::write_json(to_json(capture.appearance_grid)));
  else
    text.append(capture.appearance_grid_json);
  text.push_back('}');
  return text;
}

core::Result<RegionTranslationFrameCapture, RegionTranslationError>
capture_region_translation_screen_frame(const mi::ManagedImageStore& store,
                                        RegionTranslationFrameHistory& history,
                                        RegionTranslationLastFrames& last_frames,
                                        const RegionTranslationCaptureRequest& request) {
  auto result = capture(store, history, last_frames, request);
  if (!result) {
    const RegionTranslationError& failed = result.error();
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::terminal_failure, region_translation_log_target,
        fmt::format("event=region_translation.capture_terminal sessionId={} revision={} stage={} "
                    "kind={} nativeErrorCode={}",
                    request.session_id, request.revision, failed.stage,
                    error_kind_log_name(failed.kind),
                    native_code_log_text(failed.native_error_code)));
  }
  return result;
}

void reset_region_translation_frames(const mi::ManagedImageStore* store,
                                     RegionTranslationFrameHistory& history,
                                     RegionTranslationLastFrames& last_frames,
                                     std::string_view session_id) {
  history.reset(session_id);
  std::optional<mi::ManagedImageHandle> kept = last_frames.forget(session_id);
  if (store != nullptr) give_back(*store, kept);
}

void release_region_translation_last_frames(const mi::ManagedImageStore* store,
                                            RegionTranslationLastFrames& last_frames) {
  std::vector<mi::ManagedImageHandle> kept = last_frames.forget_all();
  if (store != nullptr) give_back(*store, kept);
}

core::Result<void, std::int32_t> exclude_window_from_capture(platform::Hwnd hwnd) {
  auto set = platform::set_window_display_affinity(hwnd, platform::wda::excludefromcapture);
  if (!set) return std::unexpected(hresult_from_last_error(set.error().code));
  return {};
}

}  // namespace velquist_lib::region_translation
