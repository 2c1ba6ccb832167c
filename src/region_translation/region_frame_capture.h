#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/result.h"
#include "src/managed_image/managed_image_handle.h"
#include "src/managed_image/managed_image_store.h"
#include "src/platform/desktop_types.h"
#include "src/region_translation/frame_fingerprint.h"
#include "src/region_translation/frame_history.h"
#include "src/region_translation/last_frames.h"
#include "src/region_translation/physical_rect.h"
#include "src/region_translation/region_translation_error.h"

// One frame of a watched screen region: grabbed through GDI, reduced to its
// thumbnail and appearance grid, scored against the session's previous and
// accepted frames, and handed over as a managed image.
namespace velquist_lib::region_translation {

struct RegionTranslationCaptureRequest {
  std::string session_id;
  std::uint64_t revision = 0;
  PhysicalRect region;
  std::optional<std::string> accepted_frame_id;
};

core::Result<RegionTranslationCaptureRequest, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationCaptureRequest>);

struct RegionTranslationFrameCapture {
  std::string session_id;
  std::uint64_t revision = 0;
  std::string frame_id;  // a random version 4 UUID, lower-case hyphenated
  commands::managed_image::ManagedImageHandle image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<double> similarity_to_previous;
  std::optional<double> similarity_to_accepted;
  RegionTranslationAppearanceGrid appearance_grid;
  // The grid as JSON text, written once for a picture and taken over by the
  // frames equal to it; empty when not written yet.
  std::string appearance_grid_json;
};

core::Json to_json(const RegionTranslationFrameCapture& capture);
// The same record as JSON text, the grid taken from its text when it has one.
std::string to_json_text(const RegionTranslationFrameCapture& capture);

// The whole capture against `history`; a frame whose pixels equal the last
// one handed over shares its managed image under a lease of its own. Every
// failure is logged as the capture's terminal line before it is returned.
core::Result<RegionTranslationFrameCapture, RegionTranslationError>
capture_region_translation_screen_frame(const commands::managed_image::ManagedImageStore& store,
                                        RegionTranslationFrameHistory& history,
                                        RegionTranslationLastFrames& last_frames,
                                        const RegionTranslationCaptureRequest& request);

// Drops the session's history and last frame and gives back the lease that
// frame kept.
void reset_region_translation_frames(const commands::managed_image::ManagedImageStore* store,
                                     RegionTranslationFrameHistory& history,
                                     RegionTranslationLastFrames& last_frames,
                                     std::string_view session_id);

// Drops every session's last frame and gives back their leases: the
// overlay's stop and the exit, which end any session still watched.
void release_region_translation_last_frames(const commands::managed_image::ManagedImageStore* store,
                                            RegionTranslationLastFrames& last_frames);

// Sets the window's display affinity to WDA_EXCLUDEFROMCAPTURE; on failure
// the HRESULT of the call's last error (0 when it set none).
core::Result<void, std::int32_t> exclude_window_from_capture(platform::Hwnd hwnd);

}  // namespace velquist_lib::region_translation
