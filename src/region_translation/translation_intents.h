#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/result.h"
#include "src/region_translation/physical_rect.h"

namespace shell {
class App;
}  // namespace shell

// What the user asks of a live session, from the toolbar page or from the
// overlay's own grips, as one "region-translation:intent" event for the
// renderer.
namespace velquist_lib::region_translation {

inline constexpr std::string_view region_translation_intent_event = "region-translation:intent";
inline constexpr std::string_view region_translation_toolbar_label = "region-translation-toolbar";

enum class RegionTranslationIntent : std::uint8_t {
  activate,
  pause,
  resume,
  reselect,
  close,
  toggle_original,
  move_start,
  move_update,
  move_commit,
  select_ocr_service,
  select_ocr_language,
  select_translation_provider,
  select_target_language,
};
enum class RegionTranslationIntentSource : std::uint8_t { toolbar, native };

std::string_view intent_name(RegionTranslationIntent intent);  // "toggleOriginal", ...
bool is_move_intent(RegionTranslationIntent intent);
bool is_selection_intent(RegionTranslationIntent intent);

core::Result<RegionTranslationIntent, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationIntent>);

struct RegionTranslationToolbarIntentRequest {
  std::string session_id;
  RegionTranslationIntent intent = RegionTranslationIntent::activate;
  std::optional<std::string> value;
  std::optional<PhysicalRect> region;
};

core::Result<RegionTranslationToolbarIntentRequest, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationToolbarIntentRequest>);

struct RegionTranslationIntentPayload {
  std::string session_id;
  RegionTranslationIntentSource source = RegionTranslationIntentSource::toolbar;
  RegionTranslationIntent intent = RegionTranslationIntent::activate;
  std::optional<PhysicalRect> region;
  std::optional<std::string> value;
};

// {sessionId, source, intent[, region][, value]}: absent members left out.
core::Json to_json(const RegionTranslationIntentPayload& payload);

// The toolbar's request checked in order (session id 1 to 160 bytes once
// trimmed, a value of at most 512 bytes, a region exactly for the move
// intents and never empty, a value exactly for the selection intents and
// never blank) and made the payload of source toolbar.
core::Result<RegionTranslationIntentPayload> toolbar_intent_payload(
    RegionTranslationToolbarIntentRequest request);

// To every window; callable from any thread.
core::Status emit_region_translation_intent(shell::App& app,
                                            const RegionTranslationIntentPayload& payload);

}  // namespace velquist_lib::region_translation
